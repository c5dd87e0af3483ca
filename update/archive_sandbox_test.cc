// The archive sandbox and the check of the library: hostile archives stay harmless for
// --diz and check alike, damaged ones are found, and a break ends the reading at once.
#include "update/archive_sandbox.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/failure.h"
#include "shell/console.h"
#include "tests/support/job_run.h"
#include "tests/support/test_archives.h"
#include "tests/support/test_program.h"

namespace {

// A gigabyte of name: unbounded, reading it takes more than the sandbox allows.
constexpr long long hostileNameBytes = 1ll << 30;

// One sandbox serves both tasks in turn, so in the second round REC.GZ goes to the child that has
// just read GOOD.ZIP: a limit must hold for a child already in use as well as for a new one.
TEST(ArchiveSandbox, ARunawayArchiveIsGivenUpAndTheNextOneGetsAFreshReader) {
  ProgramInTempDir t;
  writeFileBytes("REC.GZ", recursiveGzip(hostileNameBytes));
  writeFileBytes("GOOD.ZIP", zip({{diz, "Fine\r\n"}}));
  ArchiveSandbox sandbox;
  for (ArchiveTask task : {ArchiveTask::readDescription, ArchiveTask::testWhole}) {
    // The size given here sets nothing but the processor time. 4096 bytes add no whole second for
    // either task, so the base stands alone: 2 s for readDescription, 5 s for testWhole.
    ArchiveReading hostile = readInSandbox(t.p, sandbox, task, "REC.GZ", 4096);
    EXPECT_EQ(hostile.verdict, ArchiveVerdict::overLimit) << hostile.text;
    // Both ways to overLimit, a reply that says so and a child that died, pass through endSandbox,
    // which puts the struct back to its -1 values. The next call then starts a new child.
    EXPECT_EQ(sandbox.child, -1) << "the child that reached the limit is gone";
    ArchiveReading good = readInSandbox(t.p, sandbox, task, "GOOD.ZIP", 200);
    EXPECT_EQ(good.verdict, ArchiveVerdict::sound) << good.text;
    if (task == ArchiveTask::readDescription) {
      EXPECT_EQ(good.text, "Fine\r\n");
    }
  }
  // ArchiveSandbox has no destructor: the child that read the last good archive still waits for
  // work, and this call ends it, reaps it and closes the socket.
  endSandbox(sandbox);
}

TEST(ArchiveSandbox, ABreakEndsTheChildAtOnce) {
  ProgramInTempDir t;
  writeFileBytes("GOOD.ZIP", zip({{diz, "Fine\r\n"}}));
  ArchiveSandbox sandbox;
  // A sound verdict leaves the child alive, so this first reading is what provides a waiting child
  // to hold.
  ASSERT_EQ(readInSandbox(t.p, sandbox, ArchiveTask::testWhole, "GOOD.ZIP", 200).verdict,
            ArchiveVerdict::sound);
  pid_t child = sandbox.child;
  // A pid of -1 passed to kill would signal every process this user may signal, so the test must
  // stop here when there is no child.
  ASSERT_GT(child, 0);
  // The child is held where it waits for the next archive; the break must not wait for it.
  ASSERT_EQ(kill(child, SIGSTOP), 0);
  t.p.breakRequested = true;
  // The request still goes out, since the socket holds it while the child is stopped. The break is
  // then seen before the first wait for a reply, and the catch in readInSandbox ends the child and
  // throws the break on. SIGKILL ends a stopped process too, so no SIGCONT is needed.
  EXPECT_THROW(readInSandbox(t.p, sandbox, ArchiveTask::testWhole, "GOOD.ZIP", 200), CtrlBreak);
  EXPECT_EQ(sandbox.child, -1);
  // Signal 0 sends nothing and just looks the pid up. A child that was killed but not waited for
  // would still be found, so ESRCH shows the waitpid as well as the kill.
  EXPECT_EQ(kill(child, 0), -1) << "the child has been ended and reaped";
  EXPECT_EQ(errno, ESRCH);
}

// ---- The check -----------------------------------------------------------------------------

JobRun runIn(const std::string& folder, std::vector<std::string> arguments) {
  JobStart start;
  start.arguments = std::move(arguments);
  start.folder = folder;
  return runJob(start, 60000);
}

// The crc of ZIP's stored member changed in both its headers: the data reads, its check
// does not hold.
std::string withWrongCrc(std::string bytes) {
  // In a ZIP the crc lies 14 bytes into a local header and 16 bytes into a central directory
  // header. Each match of a signature is changed, even one inside a member's data, so this suits
  // stored letters, which cannot hold "PK". The XOR with a value other than zero makes sure that
  // the byte differs.
  for (auto [signature, offset] : {std::pair{"PK\x03\x04", 14}, std::pair{"PK\x01\x02", 16}})
    for (std::size_t at = bytes.find(signature); at != std::string::npos;
         at = bytes.find(signature, at + 4))
      bytes[at + offset] = static_cast<char>(bytes[at + offset] ^ 0x55);
  return bytes;
}

// Letters that compress to about half: an entry's data is most of its archive.
std::string lettersOf(std::size_t length) {
  std::string letters;
  // The fixed start gives the same letters on every call, so archives built from them can be
  // compared between runs.
  unsigned state = 12345;
  for (std::size_t i = 0; i < length; ++i) {
    // The unsigned product wraps round by the rules of the language. The letter comes from the
    // upper half of the state, as the low bits of such a generator repeat after a few steps. With
    // 32 bits the first state is 3554416254; shifted by 16 that is 54236, a multiple of 26, so the
    // first letter is 'a'.
    state = state * 1103515245u + 12345u;
    letters += static_cast<char>('a' + (state >> 16) % 26);
  }
  return letters;
}

const std::string text = lettersOf(20000);

// The library of the check's tests, every file in files/.
struct LibraryFile {
  // Not owned: the characters must outlive the LibraryFile. Literals do; a test that builds its
  // names has to keep them itself.
  const char* name;
  std::string bytes;
};

// Fifteen archives and one text file. The tests that use this set add FAILING.ZIP themselves, as
// it is a link and not bytes to be written.
std::vector<LibraryFile> hostileLibrary() {
  std::string sound = zip({{diz, "Sound\r\n"}, {"DATA.TXT", text}}, "zip:compression=deflate");
  std::string soundTar =
      writtenArchive("ustar", {{diz, "Sound\r\n"}, {"DATA.TXT", text}}, {"gzip"});
  // Stored, not deflated, so that withWrongCrc meets its signatures in the headers alone.
  std::string stored = zip({{"DATA.TXT", text}}, "zip:compression=store");
  std::string flipped = sound;
  // One bit changes in the middle of the archive. DATA.TXT makes up most of it and follows the
  // short FILE_ID.DIZ, so the damage falls in DATA.TXT: the check must find it, while a reading of
  // the description does not come upon it.
  flipped[sound.size() / 2] = static_cast<char>(flipped[sound.size() / 2] ^ 0x10);
  return {
      {"SOUND.ZIP", sound},
      {"SOUND.TGZ", soundTar},
      {"SOUND.7Z", writtenArchive("7zip", {{diz, "Sound\r\n"}, {"DATA.TXT", text}})},
      {"SOUND.LZH", lha({{diz, "Sound\r\n"}, {"DATA.TXT", text}})},
      {"TRAVERSE.ZIP", zip({{"../FILE_ID.DIZ", "Outside\r\n"}, {"/ABS.TXT", "x"}})},
      {"LINK.ZIP", archiveWithLinkedDiz("zip", "/etc/passwd", false)},
      {"LINK.TAR", archiveWithLinkedDiz("ustar", "../../etc/passwd", false)},
      {"HARD.TAR", archiveWithLinkedDiz("ustar", "DATA.TXT", true)},
      {"BOMB.ZIP", zip({{diz, std::string(16u << 20, '\0')}}, "zip:compression=deflate")},
      {"FLIP.ZIP", flipped},
      {"CRC.ZIP", withWrongCrc(stored)},
      {"CUT.ZIP", sound.substr(0, sound.size() / 2)},
      {"CUT.TGZ", soundTar.substr(0, soundTar.size() / 2)},
      {"SECRET.ZIP", zip({{diz, "Hidden\r\n"}}, "zip:encryption=zipcrypt")},
      {"REC.GZ", recursiveGzip(hostileNameBytes)},
      {"TEXT.TXT", "Not an archive at all.\r\n"},
  };
}

void makeLibrary(const std::string& folder, const std::vector<LibraryFile>& files) {
  std::filesystem::create_directories(folder + "/files");
  for (const LibraryFile& file : files) writeFileBytes(folder + "/files/" + file.name, file.bytes);
  writeFileBytes(folder + "/DIRLIST", "files\r\n");
}

// Each step goes from the start of a line to just past its CR LF: in "A\r\nBC\r\n" the ends are at
// 1 and 5 and the starts at 0 and 3. An empty report gives no lines.
std::vector<std::string> reportLines(const std::string& path) {
  std::vector<std::string> lines;
  std::string bytes = readFileBytes(path);
  for (std::size_t at = 0; at < bytes.size();) {
    std::size_t end = bytes.find("\r\n", at);
    lines.push_back(bytes.substr(at, end - at));
    at = end + 2;
  }
  return lines;
}

TEST(CheckEndToEnd, EveryDamagedArchiveIsReportedAndTheSoundOnesPass) {
  TempDir dir;
  makeLibrary(dir.path, hostileLibrary());
  // The link opens without trouble, but nothing is mapped at address 0 of the reading process, so
  // the first read fails with EIO. This tests a failed read, not a failed open.
  std::filesystem::create_symlink("/proc/self/mem", dir.path + "/files/FAILING.ZIP");
  writeFileBytes(dir.path + "/MASTER.DIR", dosLines({"The library."}));
  JobRun run = runIn(dir.path, {"check", "--all", "--report", "REPORT.TXT"});
  // Status 1 here means that something was found. The run itself went well, which is why nothing
  // may stand on standard error.
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_EQ(run.err, "");
  std::vector<std::string> lines = reportLines(dir.path + "/REPORT.TXT");
  std::vector<std::string> named;
  for (const std::string& line : lines) named.push_back(line.substr(0, line.find(' ')));
  std::sort(named.begin(), named.end());
  // The links, the paths that lead outside and the 16 MiB of zeros are missing from this list on
  // purpose: the test of an archive writes nothing and follows no entry's path, and those archives
  // are sound in themselves.
  EXPECT_EQ(named, (std::vector<std::string>{"CRC.ZIP", "CUT.TGZ", "CUT.ZIP", "FAILING.ZIP",
                                             "FLIP.ZIP", "REC.GZ", "SECRET.ZIP"}))
      << readFileBytes(dir.path + "/REPORT.TXT");
  // The blank after the name keeps a longer name from matching. A name without a line gives an
  // empty string, so the expectation that asked for it fails and the test goes on.
  auto lineOf = [&](const std::string& name) {
    for (const std::string& line : lines)
      if (line.rfind(name + " ", 0) == 0) return line;
    return std::string();
  };
  EXPECT_EQ(lineOf("FAILING.ZIP"), "FAILING.ZIP in files: cannot be read: Input/output error");
  // rfind with position 0 asks whether the line starts so. The words after the last colon are left
  // out of the comparison.
  EXPECT_EQ(lineOf("CRC.ZIP").rfind("CRC.ZIP in files: damaged: ", 0), 0u) << lineOf("CRC.ZIP");
  EXPECT_EQ(lineOf("FLIP.ZIP").rfind("FLIP.ZIP in files: damaged: ", 0), 0u);
  // The same cut in half has two names: a gzipped tar is reported as truncated, a ZIP as damaged.
  EXPECT_EQ(lineOf("CUT.TGZ").rfind("CUT.TGZ in files: truncated: ", 0), 0u) << lineOf("CUT.TGZ");
  EXPECT_EQ(lineOf("CUT.ZIP").rfind("CUT.ZIP in files: damaged: ", 0), 0u) << lineOf("CUT.ZIP");
  EXPECT_EQ(lineOf("SECRET.ZIP").rfind("SECRET.ZIP in files: encrypted: ", 0), 0u);
  EXPECT_EQ(lineOf("REC.GZ").rfind("REC.GZ in files: over the limit: ", 0), 0u);
  // Sixteen are the fifteen archives of hostileLibrary and FAILING.ZIP. The six damaged take in
  // FAILING.ZIP and REC.GZ beside CRC, FLIP and the two CUT files; SECRET.ZIP is counted apart and
  // TEXT.TXT is the file skipped.
  EXPECT_NE(run.out.find("REPORT.TXT: 16 archives tested, "), std::string::npos) << run.out;
  EXPECT_NE(run.out.find(" bytes read, 6 damaged, 1 encrypted; 1 file not an archive, skipped\n"),
            std::string::npos)
      << run.out;
}

TEST(CheckEndToEnd, TheHostileSetGivesPlaceholdersToTheUpdate) {
  TempDir dir;
  makeLibrary(dir.path, hostileLibrary());
  std::filesystem::create_symlink("/proc/self/mem", dir.path + "/files/FAILING.ZIP");
  writeFileBytes(dir.path + "/MASTER.DIR", dosLines({"The library."}));
  JobRun run = runIn(dir.path, {"update", "--extra", "--diz", "--memory", "2"});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string keeps = "; its line keeps <description unavailable>\n";
  std::string failing =
      "qexupdate: warning: the archive files/FAILING.ZIP cannot be read "
      "(Input/output error)" +
      keeps;
  std::string runaway = "qexupdate: warning: the archive files/REC.GZ was given up: ";
  EXPECT_EQ(run.err.substr(0, failing.size()), failing) << run.err;
  // Just the start is compared, because the reader may be stopped by its memory or by its
  // processor time, and the words differ.
  EXPECT_EQ(run.err.substr(failing.size(), runaway.size()), runaway) << run.err;
  // The two are FAILING.ZIP and REC.GZ. Damaged and encrypted archives keep the placeholder too,
  // but are not in this count.
  EXPECT_NE(run.out.find("; 2 archives not read"), std::string::npos) << run.out;
  std::string master = readFileBytes(dir.path + "/MASTER.NEW");
  for (const LibraryFile& file : hostileLibrary()) {
    // The CR LF before the name ties the match to the start of a line, and the blank after it to
    // the whole name.
    std::size_t line = master.find(std::string("\r\n") + file.name + " ");
    ASSERT_NE(line, std::string::npos) << file.name;
    // FLIP.ZIP's damage lies in another entry than its FILE_ID.DIZ, which alone is read.
    bool described =
        std::string(file.name).rfind("SOUND.", 0) == 0 || std::string(file.name) == "FLIP.ZIP";
    // The 2 steps over the CR LF and the 31 over the columns before the description. 27 characters
    // are two blanks and the 25 of the placeholder.
    EXPECT_EQ(master.substr(line + 2 + 31, 27),
              described ? "  Sound                    " : "  <description unavailable>")
        << file.name;
  }
}

TEST(CheckEndToEnd, OnlyTheCataloguesFilesUnlessAll) {
  TempDir dir;
  makeLibrary(dir.path,
              {{"SOUND.ZIP", zip({{"A.TXT", text}})},
               {"FLIP.ZIP", withWrongCrc(zip({{"A.TXT", text}}, "zip:compression=store"))},
               {"OTHER.TXT", "text"}});
  std::string entry = padRight("SOUND.ZIP", 13) + "     140  01-12-90  Sound";
  // The bare "other.txt" in small letters stands for OTHER.TXT, which is the one file skipped
  // below. FLIP.ZIP is in the folder but not in the catalogue, so its damage must go unseen until
  // --all is given.
  writeFileBytes(dir.path + "/MASTER.DIR", dosLines({"Sound only.", entry, "other.txt"}));
  JobRun catalogued = runIn(dir.path, {"check", "--report", "-"});
  EXPECT_EQ(catalogued.status, 0) << catalogued.err;
  EXPECT_EQ(catalogued.out, "");
  // With the report on standard output the summary moves to standard error, so the two do not mix.
  // The bytes read equal the size of the archive on the disk, not the 140 in its entry.
  EXPECT_EQ(catalogued.err,
            "standard output: 1 archive tested, " + std::to_string(zip({{"A.TXT", text}}).size()) +
                " bytes read, 0 damaged, 0 encrypted; 1 file not an archive, skipped\n");
  JobRun all = runIn(dir.path, {"check", "--all", "--report", "-"});
  EXPECT_EQ(all.status, 1);
  EXPECT_EQ(all.out.substr(0, all.out.find(':')), "FLIP.ZIP in files") << all.out;
  // A report is made even when nothing is wrong, and it is what the next run must refuse to write
  // over.
  JobRun again = runIn(dir.path, {"check", "--report", "REPORT.TXT"});
  ASSERT_EQ(again.status, 0);
  JobRun refused = runIn(dir.path, {"check", "--report", "REPORT.TXT"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err,
            "qexupdate: REPORT.TXT is already there: rename or remove it, or give --append to "
            "add this run's lines to it\n");
}

// The check finds the folders as the update does: a line of the list is one folder, commas
// and all, and --tree takes a folder and every folder under it, one made since included.
TEST(CheckEndToEnd, TheFoldersAreTheUpdatesWhetherListedOrATree) {
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    std::string reported;  // the damaged archive's report line, up to its colon
  };
  const Case cases[] = {
      {"a listed folder named with a comma",
       {"--dirlist", "DIRLIST"},
       "FLIP.ZIP in files/Smith, John"},
      {"a tree with a folder made later", {"--tree", "files"}, "FLIP.ZIP in files/Smith, John"},
  };
  for (const Case& testCase : cases) {
    TempDir dir;
    std::filesystem::create_directories(dir.path + "/files/Smith, John");
    writeFileBytes(dir.path + "/files/Smith, John/FLIP.ZIP",
                   withWrongCrc(zip({{"A.TXT", text}}, "zip:compression=store")));
    writeFileBytes(dir.path + "/DIRLIST", "files/Smith, John\r\n");
    writeFileBytes(dir.path + "/MASTER.DIR", dosLines({"The library."}));
    std::vector<std::string> arguments = {"check", "--all", "--report", "-"};
    arguments.insert(arguments.end(), testCase.arguments.begin(), testCase.arguments.end());
    JobRun run = runIn(dir.path, arguments);
    EXPECT_EQ(run.status, 1) << testCase.name << ": " << run.err;
    EXPECT_EQ(run.out.substr(0, run.out.find(':')), testCase.reported) << testCase.name;
  }
  // Neither folder exists here. Status 2 is for options that exclude each other, where a damaged
  // archive gives 1.
  TempDir dir;
  JobRun both = runIn(dir.path, {"check", "--tree", "a", "--dirlist", "b", "--report", "-"});
  EXPECT_EQ(both.status, 2) << both.err;
}

TEST(CheckEndToEnd, ABreakDuringTheCheckEndsItAtOnce) {
  TempDir dir;
  constexpr int archives = 200;
  std::vector<std::string> names;
  for (int i = 0; i < archives; ++i) names.push_back("A" + std::to_string(i) + ".ZIP");
  std::vector<LibraryFile> files;
  // The pointers go into the strings of names, so that vector must be complete first: a later
  // push_back could move the strings and leave the earlier pointers hanging.
  for (const std::string& name : names) files.push_back({name.c_str(), zip({{"A.TXT", text}})});
  makeLibrary(dir.path, files);
  writeFileBytes(dir.path + "/MASTER.DIR", dosLines({"The library."}));
  JobStart start;
  start.arguments = {"check", "--all", "--report", "REPORT.TXT"};
  start.folder = dir.path;
  StartedJob job = startJob(start);
  // The job is held while its children are looked for; when the sandbox is there, the
  // sandbox is held instead, so that the job waits on it for good unless a break ends it.
  const std::string proc = "/proc/" + std::to_string(job.pid);
  pid_t reader = -1;
  while (reader < 0) {
    ASSERT_EQ(kill(job.pid, SIGSTOP), 0);
    std::string state = readFileBytes(proc + "/stat");
    // The state letter follows the program's name in parentheses, and Z is a process that has
    // ended but is not yet reaped. Without this check the loop would look for a child that can no
    // longer come.
    ASSERT_EQ(state.find(") Z "), std::string::npos) << "the check ended before it was held";
    std::ifstream children(proc + "/task/" + std::to_string(job.pid) + "/children");
    // An empty list makes the read fail. Setting -1 again keeps the loop going whatever the failed
    // read left in the variable.
    if (!(children >> reader)) reader = -1;
    if (reader > 0) {
      // The reader must be stopped before the job goes on, or it could answer and the job would
      // not be left waiting.
      ASSERT_EQ(kill(reader, SIGSTOP), 0);
    }
    ASSERT_EQ(kill(job.pid, SIGCONT), 0);
    if (reader < 0) usleep(100);
  }
  // The signal goes to the job alone. The reader ignores SIGINT in any case, so its end must come
  // from the job.
  ASSERT_EQ(kill(job.pid, SIGINT), 0);
  JobRun run = finishJob(job, 20000);
  // 130 is 128 and the 2 of SIGINT, as a shell reports a program ended by Ctrl-C.
  EXPECT_EQ(run.status, 130) << run.err;
  EXPECT_EQ(run.err, "qexupdate: stopped while checking the archives\n");
  // The job waits for its child in endSandbox before it exits, so the pid is gone by now.
  EXPECT_EQ(kill(reader, 0), -1) << "the sandbox has been ended";
}

}  // namespace
