// doscmd end to end: the built program run on temporary directories.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <filesystem>
#include <functional>
#include <iostream>
#include <optional>

#include "base/command_status.h"
#include "base/own_files.h"
#include "tests/support/test_program.h"
#include "update/work_files.h"

// Runs the built doscmd program as a child process in temporary directories and checks what it
// prints, which files it leaves and how it ends. The tests mostly walk a table of cases: prepare
// files, run one line, compare output, names and contents. Ordinary results go through runDoscmd,
// which collects standard output; failures go through runWithReport, which collects the report
// descriptor and the exit status. The child inherits the current directory and environment, so
// both must be set up before the run. The listing helpers read a listing the way the update does,
// so a change of columns or wording shows as a lost or extra entry.
extern char** environ;

namespace {

struct CommandRun {
  std::string output;
  // The raw status from waitpid, not an exit code; it stays -1 when the child could not be
  // started.
  int status = -1;
};

// Runs "doscmd /C line" in the current directory and collects its standard output.
CommandRun runDoscmd(const std::string& line) {
  int ends[2];
  if (pipe(ends) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child carries these actions out in the order they are added: the write end becomes
  // standard output first, and only then are both original descriptors closed.
  posix_spawn_file_actions_adddup2(&actions, ends[1], 1);
  posix_spawn_file_actions_addclose(&actions, ends[0]);
  posix_spawn_file_actions_addclose(&actions, ends[1]);
  // With the null device as standard input, a command that reads it meets the end at once instead
  // of waiting for a terminal.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // posix_spawn wants pointers to non-const characters, so the arguments are held in strings that
  // own writable, terminated storage until the call returns.
  std::string program = DOSCMD_BIN, option = "/C", text = line;
  char* argv[] = {program.data(), option.data(), text.data(), nullptr};
  pid_t child;
  CommandRun run;
  int started = posix_spawn(&child, DOSCMD_BIN, &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent's write end must go before the read loop: while it is open, read cannot return 0
  // and the loop would never finish.
  close(ends[1]);
  if (started != 0) {
    close(ends[0]);
    return run;
  }
  char chunk[4096];
  ssize_t got;
  // The pipe is drained before waitpid, or a child with more output than the pipe holds would
  // block while the parent waits for it. An interrupted read is tried again; another error ends
  // the loop with what came so far.
  while ((got = read(ends[0], chunk, sizeof chunk)) != 0) {
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) break;
    run.output.append(chunk, static_cast<size_t>(got));
  }
  close(ends[0]);
  waitpid(child, &run.status, 0);
  return run;
}

// The names in the current directory, sorted, each followed by a line end (names may
// hold blanks).
std::string namesHere() {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator("."))
    names.push_back(entry.path().filename().string());
  // Directory iteration has no fixed order, so the sort makes the result comparable. It goes by
  // byte: NULL comes before dir2info.txt, and a name starting with a UTF-8 letter comes after the
  // ASCII ones.
  std::sort(names.begin(), names.end());
  std::string joined;
  for (const std::string& name : names) joined += name + "\n";
  return joined;
}

// Lines ended by CR LF; a line without its CR LF is marked, so a test sees it.
std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  // Text that ends in CR LF gives no empty last line: "a\r\nb\r\n" yields a and b, and empty text
  // yields nothing.
  while (start < text.size()) {
    size_t end = text.find("\r\n", start);
    if (end == std::string::npos) {
      lines.push_back(text.substr(start) + "<no CR LF>");
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

// True when every control byte of the text belongs to a CR LF line end.
bool onlyLineEndControls(const std::string& text) {
  for (size_t i = 0; i < text.size(); ++i) {
    // Unsigned, so that code page bytes above 127 do not turn into negative numbers and fail the
    // test for being below 32.
    unsigned char byte = static_cast<unsigned char>(text[i]);
    // The pair is stepped over as one; a CR or LF standing alone falls through to the next test
    // and fails.
    if (byte == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      ++i;
    } else if (byte < 32 || byte == 127) {
      return false;
    }
  }
  return true;
}

// The lines the update keeps from a listing: blanks trimmed, fields split at commas, and
// volume, directory, dot, empty and summary lines dropped.
std::vector<std::string> keptLines(const std::string& listing) {
  std::vector<std::string> kept;
  for (const std::string& line : splitLines(listing)) {
    size_t start = 0;
    // The bound is inclusive so that an empty line, or the empty field after a final comma, passes
    // through once and is dropped. The last field sets start to size + 1, which ends the loop. A
    // comma in a name would give two entries: X,Y is kept as X and Y.
    while (start <= line.size()) {
      size_t comma = line.find(',', start);
      if (comma == std::string::npos) comma = line.size();
      std::string field = line.substr(start, comma - start);
      start = comma + 1;
      // For a field of blanks alone the search gives npos and everything is erased; the next line
      // then gets npos + 1, which is 0, and erases from the start of an empty string, so the field
      // ends up empty.
      field.erase(0, field.find_first_not_of(' '));
      field.erase(field.find_last_not_of(' ') + 1);
      // The match minds letter case: "Directory of" goes, while an entry shown as DIRLIST stays.
      bool dropped = field.empty() || field.rfind("Vol", 0) == 0 || field.rfind("Dir", 0) == 0 ||
                     field[0] == '.' ||
                     (field.size() >= 4 && field.substr(field.size() - 4) == "free");
      if (!dropped) kept.push_back(field);
    }
  }
  return kept;
}

// Sets a file's time to a local date and time.
void setTime(const std::string& path, int year, int month, int day, int hour, int minute) {
  struct tm local = {};
  // struct tm counts years from 1900 and months from 0: 17 March 1987 is stored as 87, 2 and 17.
  local.tm_year = year - 1900;
  local.tm_mon = month - 1;
  local.tm_mday = day;
  local.tm_hour = hour;
  local.tm_min = minute;
  // A negative value leaves it to mktime to find out whether summer time holds on that date, so
  // the hour asked for is the hour in local time.
  local.tm_isdst = -1;
  struct timespec times[2];
  // Access and modification time get the same value, with no fraction of a second.
  times[0].tv_sec = times[1].tv_sec = mktime(&local);
  times[0].tv_nsec = times[1].tv_nsec = 0;
  utimensat(AT_FDCWD, path.c_str(), times, 0);
}

// truncate stretches the empty file without writing data, so where the file system keeps sparse
// files even the 20,000,000,000-byte case takes almost no room. The ASSERT leaves just this
// helper; the calling test goes on.
void makeSized(const std::string& path, off_t size) {
  writeFileBytes(path, "");
  ASSERT_EQ(truncate(path.c_str(), size), 0) << path;
}

struct EntryCase {
  std::string name;
  off_t size;
  std::string line;  // as the listing shows it
};

TEST(DoscmdDir, ListsEntriesInTheColumnsTheUpdateReads) {
  TempDir dir;
  mkdir("lib", 0777);
  ASSERT_EQ(chdir("lib"), 0);
  // The sizes sit around the limits of the size column. 99999999 still fits as bytes; 100000000 /
  // 1024 is 97656.25 and is expected as 97657K, so figures round up. 20000000000 bytes would be
  // 19531250K, nine characters, and is expected in M instead: 19073.49 becomes 19074M.
  const std::vector<EntryCase> cases = {
      {"console.com", 845, "CONSOLE  COM      845   3-17-87  12:00p"},
      {"A.ZIP", 0, "A        ZIP        0   3-17-87  12:00p"},
      {"readme", 234, "README            234   3-17-87  12:00p"},
      {"seven.dat", 1234567, "SEVEN    DAT  1234567   3-17-87  12:00p"},
      {"big8.dat", 12345678, "BIG8     DAT  12345678  3-17-87  12:00p"},
      {"max8.dat", 99999999, "MAX8     DAT  99999999  3-17-87  12:00p"},
      {"huge.bin", 100000000, "HUGE     BIN   97657K   3-17-87  12:00p"},
      {"giga.bin", 5000000000, "GIGA     BIN  4882813K  3-17-87  12:00p"},
      {"tera.bin", 20000000000, "TERA     BIN   19074M   3-17-87  12:00p"},
  };
  for (const EntryCase& testCase : cases) {
    makeSized(testCase.name, testCase.size);
    setTime(testCase.name, 1987, 3, 17, 12, 0);
  }
  mkdir("subdir", 0777);
  setTime("subdir", 1990, 12, 4, 9, 5);
  makeSized("LongFileName.txt", 10);
  makeSized("with blank.txt", 10);
  makeSized("a.b.c", 10);
  // The folder's own time is set last, since making entries in it would change its modification
  // time again.
  setTime(".", 1990, 12, 4, 0, 30);
  setTime("..", 1990, 12, 4, 13, 45);

  // The folder is asked for in capitals and after a backslash, while the header is expected to
  // show its real name, lib.
  CommandRun run = runDoscmd("dir " + dir.path + "\\LIB");
  std::vector<std::string> lines = splitLines(run.output);
  std::vector<std::string> expected = {
      " Volume in drive C has no label",
      " Directory of " + dir.path + "/lib  (3 names not in 8.3 form left out)",
      "",
      ".             <DIR>    12-04-90  12:30a",
      "..            <DIR>    12-04-90   1:45p",
      "A        ZIP        0   3-17-87  12:00p",
      "BIG8     DAT  12345678  3-17-87  12:00p",
      "CONSOLE  COM      845   3-17-87  12:00p",
      "GIGA     BIN  4882813K  3-17-87  12:00p",
      "HUGE     BIN   97657K   3-17-87  12:00p",
      "MAX8     DAT  99999999  3-17-87  12:00p",
      "README            234   3-17-87  12:00p",
      "SEVEN    DAT  1234567   3-17-87  12:00p",
      "SUBDIR        <DIR>    12-04-90   9:05a",
      "TERA     BIN   19074M   3-17-87  12:00p",
  };
  // One line more than the table, for the summary: its free space differs from machine to machine,
  // so just its start and end are compared.
  ASSERT_EQ(lines.size(), expected.size() + 1) << run.output;
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(lines[i], expected[i]) << "line " << i;
  const std::string& summary = lines.back();
  // Ten is the nine sized files and SUBDIR; the two dot entries and the three names left out are
  // not counted.
  EXPECT_EQ(summary.substr(0, 17), "       10 File(s)") << summary;
  EXPECT_EQ(summary.substr(summary.size() - 10), "bytes free") << summary;

  // What the update takes from each line: the name from columns 1-12, the figure from 15-22.
  for (const EntryCase& testCase : cases) {
    auto found = std::find(lines.begin(), lines.end(), testCase.line);
    ASSERT_NE(found, lines.end()) << testCase.name;
    // substr counts from 0, so 14 and 8 are columns 15 to 22. The expected text is cut one column
    // wider on each side, so a figure that spilled over an edge would make the two differ.
    std::string figure = found->substr(14, 8);
    figure.erase(0, figure.find_first_not_of(' '));
    figure.erase(figure.find_last_not_of(' ') + 1);
    std::string shown = testCase.line.substr(13, 10);
    shown.erase(0, shown.find_first_not_of(' '));
    shown.erase(shown.find_last_not_of(' ') + 1);
    EXPECT_EQ(figure, shown) << testCase.name << ": the figure must lie within columns 15-22";
  }
  // Index 13 is SUBDIR. Its mark must start in the first column of the figure, where the update
  // looks for it.
  EXPECT_EQ(lines[13].substr(14, 8), "<DIR>   ");
  // A comma would split a line into two fields for the update, as keptLines shows, so sizes may
  // not be grouped with commas either.
  for (const std::string& line : lines) EXPECT_EQ(line.find(','), std::string::npos) << line;
}

struct SafeListingCase {
  std::string name;
  std::string line;
  size_t keptEntries;
};

// A complaint must not be mistaken for a file name: whatever goes wrong, the text still has the
// shape of a listing, ends in a "free" line and yields no false entry.
TEST(DoscmdDir, ListingsThatCannotBeMadeLeaveNothingToKeep) {
  TempDir dir;
  writeFileBytes("a.txt", "x");
  mkdir("x,y", 0777);
  writeFileBytes("x,y/inside.txt", "x");
  mkdir("ctl\nline", 0777);
  // The current directory holds a.txt, x,y and a folder with a line break in its name, yet one
  // entry is expected: the other two names must not come through. The folder x,y itself can be
  // listed and gives its one file.
  const std::vector<SafeListingCase> cases = {
      {"missing directory", "dir nowhere", 0},
      {"missing directory on the way", "dir nowhere\\deeper", 0},
      {"a drive letter", "dir C:\\UTIL", 0},
      {"a file, not a directory", "dir a.txt", 0},
      {"too many operands", "dir a b", 0},
      {"a comma in the path", "dir X,Y", 1},
      {"a line break in the path", "dir \"ctl\nline\"", 0},
      {"the current directory", "dir ", 1},
  };
  for (const SafeListingCase& testCase : cases) {
    CommandRun run = runDoscmd(testCase.line);
    EXPECT_EQ(keptLines(run.output).size(), testCase.keptEntries) << testCase.name << "\n"
                                                                  << run.output;
    // This covers the header too, where the path X,Y could bring in a comma.
    for (const std::string& line : splitLines(run.output))
      EXPECT_EQ(line.find(','), std::string::npos) << testCase.name << ": " << line;
    EXPECT_TRUE(onlyLineEndControls(run.output)) << testCase.name;
    // Guards the subtraction below: on a shorter output it would wrap round and substr would
    // throw.
    ASSERT_GE(run.output.size(), 6u) << testCase.name;
    EXPECT_EQ(run.output.substr(run.output.size() - 6), "free\r\n") << testCase.name;
  }
}

// The name columns (1 to 12) of a listing's entry line, trailing blanks cut.
std::string nameColumns(const std::string& line) {
  // Blanks between name and extension stay: A.ZIP comes out as A, eight blanks and ZIP, while
  // README loses all that follows it.
  std::string name = line.substr(0, 12);
  name.erase(name.find_last_not_of(' ') + 1);
  return name;
}

std::vector<std::string> listedNames(const std::string& listing) {
  std::vector<std::string> names;
  for (const std::string& line : keptLines(listing)) names.push_back(nameColumns(line));
  return names;
}

TEST(DoscmdDir, ListsUtf8NamesInCodePage437) {
  TempDir dir;
  mkdir("LIBR\xc3\x89", 0777);  // LIBRÉ
  ASSERT_EQ(chdir("LIBR\xc3\x89"), 0);
  const std::string e = "\xc3\x89";  // E acute: one character, two bytes
  const std::vector<std::string> names = {
      "CAF" + e + ".ZIP",
      e + e + e + e + e + ".ZIP",                       // 5 characters, 10 bytes
      e + e + e + e + e + e + e + e + "." + e + e + e,  // 8.3 in characters
      e + e + e + e + e + e + e + e + e + ".ZIP",       // 9 characters: too long
      "na\xc3\xafve.dir",                               // naïve.dir
      "README",
      "\x84T\x82.TXT",                 // raw code page 437, not UTF-8
      "\xe6\x97\xa5\xe6\x9c\xac.TXT",  // Japanese: not in code page 437
      "\xe2\x98\xba.TXT",              // a smiling face: the picture of a control byte
      "LongFileName.txt",
  };
  for (const std::string& name : names) {
    makeSized(name, 5);
    setTime(name, 1987, 3, 17, 12, 0);
  }
  ASSERT_EQ(chdir(".."), 0);

  CommandRun run = runDoscmd("dir libr\x90");
  std::vector<std::string> lines = splitLines(run.output);
  ASSERT_GE(lines.size(), 2u) << run.output;
  EXPECT_EQ(lines[1],
            " Directory of " + dir.path + "/LIBR\x90  (4 names not in 8.3 form left out)");
  const std::string sizeAndDate = "        5   3-17-87  12:00p";
  const std::vector<std::string> expected = {
      "CAF\x90     ZIP" + sizeAndDate,
      "NA\x8bVE    DIR" + sizeAndDate,
      "README      " + sizeAndDate,
      "\x8eT\x90      TXT" + sizeAndDate,  // upper-cased as every name is
      "\x90\x90\x90\x90\x90    ZIP" + sizeAndDate,
      "\x90\x90\x90\x90\x90\x90\x90\x90 \x90\x90\x90" + sizeAndDate,
  };
  EXPECT_EQ(keptLines(run.output), expected) << run.output;
}

struct Utf8NameCase {
  std::string name;
  std::string line;
  std::string after;  // namesHere
  std::string output;
};

TEST(DoscmdNames, CodePage437NamesReachUtf8Files) {
  const std::string cafe = "CAF\xc3\x89.ZIP";
  // A name that makes a new file is written to the disk as UTF-8: the byte 81 becomes C3 BC. A new
  // ASCII name keeps the case it was typed in, as New.Txt does, even though readme finds README.
  // The refused rename must leave both files under their old names.
  const std::vector<Utf8NameCase> cases = {
      {"type", "type caf\x90.zip>OUT.TXT", "CAF\xc3\x89.ZIP\nOUT.TXT\nREADME\n", ""},
      {"del by a pattern", "del caf?.zip", "README\n", ""},
      {"del by its name", "del CAF\x90.ZIP", "README\n", ""},
      {"copy to a new name", "copy CAF\x90.ZIP NEU\x81.ZIP>NULL",
       "CAF\xc3\x89.ZIP\nNEU\xc3\xbc.ZIP\nNULL\nREADME\n", ""},
      {"copy joins by a pattern", "copy c*.zip OUT.TXT>NULL",
       "CAF\xc3\x89.ZIP\nNULL\nOUT.TXT\nREADME\n", ""},
      {"rename", "rename CAF\x90.ZIP CAF\x8e.ZIP", "CAF\xc3\x84.ZIP\nREADME\n", ""},
      {"rename onto it", "rename README caf\x90.zip", "CAF\xc3\x89.ZIP\nREADME\n",
       "Duplicate file name or File not found\r\n"},
      {"a new output file",
       "type README>\x81"
       "BER.TXT",
       "CAF\xc3\x89.ZIP\nREADME\n\xc3\xbc"
       "BER.TXT\n",
       ""},
      {"ASCII names byte for byte", "copy readme New.Txt>NULL",
       "CAF\xc3\x89.ZIP\nNULL\nNew.Txt\nREADME\n", ""},
  };
  for (const Utf8NameCase& testCase : cases) {
    TempDir dir;
    writeFileBytes(cafe, "cafe\r\n");
    writeFileBytes("README", "readme\r\n");
    CommandRun run = runDoscmd(testCase.line);
    EXPECT_EQ(namesHere(), testCase.after) << testCase.name;
    EXPECT_EQ(run.output, testCase.output) << testCase.name;
    // OUT.TXT appears just in the cases that read the CAF file, by type or by copy, so one
    // expected content serves them.
    if (fileExists("OUT.TXT")) {
      EXPECT_EQ(readFileBytes("OUT.TXT"), "cafe\r\n") << testCase.name;
    }
  }
}

// Sets an environment variable for the life of the object (or unsets it, for nullptr).
struct ScopedVariable {
  std::string name;
  ScopedVariable(const char* variable, const char* value) : name(variable) {
    if (value)
      setenv(variable, value, 1);
    else
      unsetenv(variable);
  }
  // The variable is removed, not set back to an earlier value, so an object of this type suits a
  // variable that nothing else in the test program relies on.
  ~ScopedVariable() { unsetenv(name.c_str()); }
  // A copy would unset the variable at its own end while the first object was still in use.
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;
};

struct OwnFilesCase {
  std::string name;
  std::optional<std::string> ownFiles;  // the variable, or nothing when unset
  std::string line;
  std::vector<std::string> listed;
  std::string counted;  // what the "Directory of" line says of the update's files
};

// The listings of one batch each name their own folder, however it is spelled, and show
// the free space of the file system that folder is on (the system's own folders have none).
TEST(DoscmdDir, EachListingOfABatchNamesItsOwnFolderAndFileSystem) {
  TempDir dir;
  for (const char* folder : {"lib", "lib/inner", "other"}) mkdir(folder, 0777);
  // /proc/sys is listed first and last around folders of the test's own, so a folder name or
  // free-space figure carried over from one listing to the next would show up on either side.
  writeFileBytes("list.bat",
                 "dir /proc/sys\r\ndir lib\r\ndir LIB\\INNER\r\ndir other\\..\\lib\r\n"
                 "dir\r\ndir /proc/sys\r\n");
  CommandRun run = runDoscmd("command /c list.bat");
  std::vector<std::string> headers, freeSpace;
  for (const std::string& line : splitLines(run.output)) {
    // 14 is the length of " Directory of ", so the folder alone remains.
    if (line.rfind(" Directory of ", 0) == 0) headers.push_back(line.substr(14));
    std::size_t files = line.find(" File(s)");
    // 8 is the length of " File(s)"; the rest holds blanks, the byte count and the words after it.
    if (files != std::string::npos) freeSpace.push_back(line.substr(files + 8));
  }
  const std::vector<std::string> expectedHeaders = {
      "/proc/sys",       dir.path + "/lib", dir.path + "/lib/inner",
      dir.path + "/lib", dir.path,          "/proc/sys"};
  EXPECT_EQ(headers, expectedHeaders) << run.output;
  ASSERT_EQ(freeSpace.size(), 6u) << run.output;
  // stoull skips the leading blanks and stops at the first character that is no digit, so the
  // words after the figure do no harm.
  auto bytes = [](const std::string& text) { return std::stoull(text); };
  EXPECT_EQ(bytes(freeSpace[0]), 0u) << "the system's folders: " << freeSpace[0];
  EXPECT_EQ(bytes(freeSpace[5]), 0u) << "the system's folders again: " << freeSpace[5];
  EXPECT_GT(bytes(freeSpace[1]), 0u) << "the test's folder: " << freeSpace[1];
  for (std::size_t i = 2; i < 5; ++i)
    EXPECT_EQ(freeSpace[i], freeSpace[1]) << "one figure for the file system, listing " << i;
}

TEST(DoscmdDir, LeavesTheUpdatesOwnFilesOutOfItsWorkingFolder) {
  TempDir dir;
  // Every work file the update makes and the cleanup deletes, one of each pattern.
  const std::vector<std::string> workFiles = {
      listingBatchFile,    "B.d34",      "Z0000026.d34",   joinedListingFile, diskListingFile,
      diskListingSortFile, nameListFile, nameListSortFile, commandOutputFile, notFoundListFile,
      "FCOTQEX.TMP",       "fctqex.tmp", unusedIndexFile,
  };
  const std::vector<std::string> dialogueFiles = {"MASTER.DIR", "dirlist", "master.new"};
  // Library files whose names come near the update's.
  const std::vector<std::string> libraryFiles = {"A.ZIP",       "NULL.TXT",    "MASTER.BAK",
                                                 "FNFOUND.TXT", "DIRLIST.TXT", "F.ZIP"};
  mkdir("OLD.D34", 0777);  // a directory is no work file, whatever its name
  mkdir("lib", 0777);
  // Both folders get the same names. They count as the update's own just in the working folder, so
  // a listing of lib must show them all.
  for (const std::vector<std::string>* group : {&workFiles, &dialogueFiles, &libraryFiles})
    for (const std::string& name : *group) {
      writeFileBytes(name, "x\r\n");
      writeFileBytes("lib/" + name, "x\r\n");
    }
  const std::vector<std::string> library = {"A        ZIP", "DIRLIST  TXT", "F        ZIP",
                                            "FNFOUND  TXT", "LIB",          "MASTER   BAK",
                                            "NULL     TXT", "OLD      D34"};
  const std::vector<std::string> withDialogueFiles = {
      "A        ZIP", "DIRLIST",      "DIRLIST  TXT", "F        ZIP", "FNFOUND  TXT", "LIB",
      "MASTER   BAK", "MASTER   DIR", "MASTER   NEW", "NULL     TXT", "OLD      D34"};
  const std::string dialogue = "MASTER.DIR|DIRLIST|MASTER.NEW";
  // The names in the variable are separated by bars. This form reaches the same three files by a
  // full path, through the current folder and by way of LIB and back, with other letter case, so
  // comparing the text alone would miss them.
  const std::string withPaths = dir.path + "\\MASTER.DIR|.\\dirlist|LIB\\..\\Master.New";
  // 16 is the 13 work files and the 3 dialogue files. With the variable unset the dialogue files
  // cannot be recognized, so they are listed and the count falls to 13. The folder OLD.D34 is
  // listed in either case.
  const std::vector<OwnFilesCase> cases = {
      {"the working folder", dialogue, "dir", library, "16 of the update's own files"},
      {"by its name", dialogue, "dir .", library, "16 of the update's own files"},
      {"by its full path", dialogue, "dir " + dir.path, library, "16 of the update's own files"},
      {"dialogue names with paths", withPaths, "dir", library, "16 of the update's own files"},
      {"no dialogue names", std::nullopt, "dir", withDialogueFiles, "13 of the update's own files"},
      {"another folder holds only the library's", dialogue, "dir lib", {}, ""},
  };
  for (const OwnFilesCase& testCase : cases) {
    // Set before the run, because the child receives the environment as it stands at the spawn,
    // and unset again at the end of each pass.
    ScopedVariable variable(ownFilesVariable,
                            testCase.ownFiles ? testCase.ownFiles->c_str() : nullptr);
    CommandRun run = runDoscmd(testCase.line);
    std::vector<std::string> lines = splitLines(run.output);
    ASSERT_GE(lines.size(), 2u) << testCase.name;
    std::string header = lines[1];
    std::vector<std::string> listed = listedNames(run.output);
    // An empty text means that nothing may be left out. The listing is then checked by its count:
    // 13 work files, 3 dialogue files and 6 library files make 22.
    if (testCase.counted.empty()) {
      EXPECT_EQ(header.find("own files"), std::string::npos) << testCase.name << ": " << header;
      EXPECT_EQ(listed.size(), workFiles.size() + dialogueFiles.size() + libraryFiles.size())
          << testCase.name;
    } else {
      EXPECT_NE(header.find("  (" + testCase.counted + " left out)"), std::string::npos)
          << testCase.name << ": " << header;
      EXPECT_EQ(listed, testCase.listed) << testCase.name;
    }
  }
}

TEST(DoscmdCopy, JoinsMatchingFilesInNameOrder) {
  TempDir dir;
  writeFileBytes("C.d34", "c\r\n");
  writeFileBytes("b.d34", "b\r\n");
  writeFileBytes("Z0000026.d34", "z\r\n");
  // The text behind the 1A byte must not reach the joined file, yet the copy of this one file
  // further down keeps it: the mark cuts a piece short when files are joined, not when one is
  // copied.
  writeFileBytes("D.D34", "d\r\n\x1aleft behind a mark");
  // The destination matches the pattern itself. Its old text must be replaced and not joined in,
  // so four files are counted and not five.
  writeFileBytes("all.d34", "old joined file\r\n");
  writeFileBytes("other.txt", "not a piece\r\n");
  CommandRun run = runDoscmd("COPY *.d34 all.d34");
  // The name order ignores case: b.d34, C.d34, D.D34, Z0000026.d34. Plain byte order would put
  // b.d34 last.
  EXPECT_EQ(readFileBytes("all.d34"), "b\r\nc\r\nd\r\nz\r\n");
  EXPECT_EQ(run.output, "        4 file(s) copied\r\n");

  run = runDoscmd("copy *.xyz joined.txt");
  EXPECT_EQ(run.output, "File not found\r\n        0 file(s) copied\r\n");
  // With nothing to join, the destination must not even be made as an empty file.
  EXPECT_FALSE(fileExists("joined.txt"));

  run = runDoscmd("copy D.D34 exact.bin");
  EXPECT_EQ(readFileBytes("exact.bin"), "d\r\n\x1aleft behind a mark") << "one file: every byte";
}

struct DelCase {
  std::string name;
  std::vector<std::string> before;
  std::string line;
  std::string after;  // namesHere
  std::string output;
};

TEST(DoscmdDel, DeletesEveryMatchingFile) {
  const std::vector<DelCase> cases = {
      {"two-character buckets",
       {"FCOTQEX.TMP", "FA.TQEX.TMP", "F  TQEX.TMP", "FCTQEX.TMP", "fnfound.lst"},
       "del f??tqex.tmp>NULL",
       "FCTQEX.TMP\nNULL\nfnfound.lst\n",
       ""},
      {"one-character buckets",
       {"FCOTQEX.TMP", "FCTQEX.TMP", "F TQEX.TMP", "F.TQEX.TMP", "fnfound.lst"},
       "del f?tqex.tmp",
       "FCOTQEX.TMP\nfnfound.lst\n",
       ""},
      {"listing files",
       {"dir2info.txt", "DIRUINFO.TXT", "dir3info.txt", "dirinfo.txt"},
       "Del dir?info.txt",
       "dirinfo.txt\n",
       ""},
      {"a plain name in another case", {"NULL", "null.txt"}, "del null", "null.txt\n", ""},
      {"several names", {"a.txt", "b.txt", "c.txt"}, "del a.txt C.TXT", "b.txt\n", ""},
      {"nothing matches", {"keep.txt"}, "del *.d34", "keep.txt\n", "File not found\r\n"},
      {"directories stay", {"x.txt", "sub.d/"}, "del *.*", "sub.d\n", ""},
  };
  for (const DelCase& testCase : cases) {
    TempDir dir;
    for (const std::string& name : testCase.before) {
      // A name ending in a slash asks for a folder instead of a file, for the case in which *.*
      // must pass over it.
      if (name.back() == '/')
        mkdir(name.c_str(), 0777);
      else
        writeFileBytes(name, "x\r\n");
    }
    CommandRun run = runDoscmd(testCase.line);
    EXPECT_EQ(namesHere(), testCase.after) << testCase.name;
    EXPECT_EQ(run.output, testCase.output) << testCase.name;
  }
}

struct RenameCase {
  std::string name;
  std::string line;
  std::string after;
  std::string output;
};

TEST(DoscmdRename, GivesTheFileItsNewName) {
  // In the change of case alone, a lookup that ignores case finds the file itself under the new
  // name; that must not count as the name being taken. Where the rename is refused, both files
  // keep their names.
  const std::vector<RenameCase> cases = {
      {"plain", "rename diruinfo.txt diruinfo.tmp", "diruinfo.tmp\nother.txt\n", ""},
      {"old name in another case", "REN DIRUINFO.TXT x.tmp", "other.txt\nx.tmp\n", ""},
      {"only a change of case", "rename diruinfo.txt DIRUINFO.TXT", "DIRUINFO.TXT\nother.txt\n",
       ""},
      {"new name taken", "rename diruinfo.txt OTHER.TXT", "diruinfo.txt\nother.txt\n",
       "Duplicate file name or File not found\r\n"},
      {"old name missing", "rename missing.txt x.txt", "diruinfo.txt\nother.txt\n",
       "Duplicate file name or File not found\r\n"},
  };
  for (const RenameCase& testCase : cases) {
    TempDir dir;
    writeFileBytes("diruinfo.txt", "listing\r\n");
    writeFileBytes("other.txt", "other\r\n");
    CommandRun run = runDoscmd(testCase.line);
    EXPECT_EQ(namesHere(), testCase.after) << testCase.name;
    EXPECT_EQ(run.output, testCase.output) << testCase.name;
  }
}

struct SortCase {
  std::string name;
  std::string input;
  std::string sorted;
};

TEST(DoscmdSort, TypePipedIntoSortOrdersLinesIgnoringCase) {
  // These expectations fix the order as well as the form: keys compare without case, other bytes
  // by value, so 82 comes after z. Each output line ends in CR LF, even when the input line had LF
  // or no end.
  std::vector<SortCase> cases = {
      {"equal keys keep their order", "b\r\nA\r\na\r\nB\r\nab\r\n", "A\r\na\r\nab\r\nb\r\nB\r\n"},
      {"end-of-file mark dropped", "zeta\r\nalpha\r\n\x1a", "alpha\r\nzeta\r\n"},
      {"LF lines and a last line without end", "zeta\nAlpha\r\nalpha",
       "Alpha\r\nalpha\r\nzeta\r\n"},
      {"blanks and digits before letters", "b\r\n 1\r\n10\r\n", " 1\r\n10\r\nb\r\n"},
      {"bytes above 127 after letters", "\x82t\r\nz\r\n", "z\r\n\x82t\r\n"},
      {"listing lines kept byte for byte",
       "ZIP      EXE     1234   3-17-87  12:00p\r\nARC      EXE     5678   1-02-88   9:00a\r\n",
       "ARC      EXE     5678   1-02-88   9:00a\r\nZIP      EXE     1234   3-17-87  12:00p\r\n"},
      {"empty input", "", ""},
  };
  // Enough equal keys that only a stable sort keeps their order: the lines differ only in
  // the case of their letters, which spells out where each came in.
  std::string many, manySorted, manyLater;
  for (int i = 0; i < 90; ++i) {
    std::string line = i % 3 == 0 ? "zz " : "ab ";
    // Spells the low seven bits of i in the case of the letters a to g: i = 5 has bits 0 and 2 set
    // and gives AbCdefg. Seven bits tell 128 lines apart, more than the 90 made here, and a sort
    // that ignores case sees them all as equal.
    for (int bit = 0; bit < 7; ++bit) line += static_cast<char>(((i >> bit) & 1 ? 'A' : 'a') + bit);
    many += line + "\r\n";
    (i % 3 == 0 ? manyLater : manySorted) += line + "\r\n";
  }
  // Each group was gathered in input order, so a stable sort must give all the ab lines and then
  // all the zz lines exactly as gathered.
  cases.push_back({"many equal keys keep their order", many, manySorted + manyLater});
  for (const SortCase& testCase : cases) {
    TempDir dir;
    writeFileBytes("diruinfo.tmp", testCase.input);
    CommandRun run = runDoscmd("type diruinfo.tmp|sort>diruinfo.txt");
    EXPECT_EQ(run.output, "") << testCase.name;
    EXPECT_EQ(readFileBytes("diruinfo.txt"), testCase.sorted) << testCase.name;
    // The source is read back too: sorting its text must not change the file the text came from.
    EXPECT_EQ(readFileBytes("diruinfo.tmp"), testCase.input) << testCase.name;
  }
}

struct BatchCase {
  std::string name;
  std::string lineEnd;
};

TEST(DoscmdBatch, RunsTheLinesOfABatchFileInOrder) {
  const std::vector<BatchCase> cases = {{"CR LF lines", "\r\n"}, {"LF lines", "\n"}};
  for (const BatchCase& testCase : cases) {
    TempDir dir;
    mkdir("util", 0777);
    writeFileBytes("util/pkzip.exe", "12345");
    mkdir("q&a games", 0777);
    writeFileBytes("q&a games/chess.exe", "123");
    std::string end = testCase.lineEnd;
    // The batch lists two folders into pieces, joins them and deletes the pieces. The line behind
    // the 1A byte must not run: it would delete dir2info.txt, which is expected in the folder
    // below. The quoted folder name shows that & is taken literally inside quotes in a batch line
    // as well.
    writeFileBytes("updir347.bat", "dir " + dir.path + "/UTIL>B.d34" + end +
                                       "dir \"Q&A GAMES\">C.d34" + end +
                                       "copy *.d34 dir2info.txt>NULL" + end + "del *.d34>NULL" +
                                       end + "\x1a" + "del dir2info.txt" + end);
    CommandRun run = runDoscmd("command /c updir347.bat>NULL");
    EXPECT_EQ(run.output, "") << testCase.name;
    EXPECT_EQ(namesHere(), "NULL\ndir2info.txt\nq&a games\nupdir347.bat\nutil\n") << testCase.name;
    std::vector<std::string> kept = keptLines(readFileBytes("dir2info.txt"));
    // B.d34 is joined before C.d34, so the entry from UTIL comes first. The heading lines of both
    // listings are in the file as well and are dropped by keptLines.
    ASSERT_EQ(kept.size(), 2u) << testCase.name;
    // 21 characters take in the name columns and a small size and stop before the date, which
    // depends on when the test runs.
    EXPECT_EQ(kept[0].substr(0, 21), "PKZIP    EXE        5") << testCase.name;
    EXPECT_EQ(kept[1].substr(0, 21), "CHESS    EXE        3") << testCase.name;
    // The copy line puts its message in NULL, but the del line after it starts the file afresh and
    // prints nothing.
    EXPECT_EQ(readFileBytes("NULL"), "") << testCase.name << ": the last line's output";
  }
}

struct QuotingCase {
  std::string name;
  std::string line;
  std::string after;
  std::string output;
};

TEST(DoscmdQuoting, QuotedOperandsMeanNothingButThemselves) {
  // Inside quotes the signs belong to the folder's name. In the refused line neither half may take
  // effect: keep.txt is still there, and B.d34 is not made although the line ends in a
  // redirection.
  const std::vector<QuotingCase> cases = {
      {"quoted specials are listed", "dir \"a&b |c>d <e\">B.d34",
       "B.d34\na&b |c>d <e\nkeep.txt\nsay\"hi\n", ""},
      {"a doubled quote is one quote", "dir \"say\"\"hi\">B.d34",
       "B.d34\na&b |c>d <e\nkeep.txt\nsay\"hi\n", ""},
      {"an unquoted & refuses the line", "dir a&del keep.txt>B.d34",
       "a&b |c>d <e\nkeep.txt\nsay\"hi\n", "Syntax error\r\n"},
      {"a redirection without a name", "dir >", "a&b |c>d <e\nkeep.txt\nsay\"hi\n",
       "Syntax error\r\n"},
      {"unknown command", "format c:", "a&b |c>d <e\nkeep.txt\nsay\"hi\n",
       "Bad command or file name\r\n"},
  };
  for (const QuotingCase& testCase : cases) {
    TempDir dir;
    writeFileBytes("keep.txt", "kept\r\n");
    mkdir("a&b |c>d <e", 0777);
    writeFileBytes("a&b |c>d <e/inside.txt", "12");
    mkdir("say\"hi", 0777);
    writeFileBytes("say\"hi/inside.txt", "12");
    CommandRun run = runDoscmd(testCase.line);
    EXPECT_EQ(namesHere(), testCase.after) << testCase.name;
    EXPECT_EQ(run.output, testCase.output) << testCase.name;
    // Just the two quoted listings make B.d34, and both folders hold one inside.txt of two bytes,
    // so the same check serves both.
    if (fileExists("B.d34")) {
      std::vector<std::string> kept = keptLines(readFileBytes("B.d34"));
      ASSERT_EQ(kept.size(), 1u) << testCase.name;
      EXPECT_EQ(kept[0].substr(0, 21), "INSIDE   TXT        2") << testCase.name;
    }
  }
}

struct RedirectCase {
  std::string name;
  std::string before;  // a file present first, or ""
  std::string line;
  std::string after;
  std::string nullFile;  // the file NULL (or null) holds afterwards
};

TEST(DoscmdRedirection, NullIsAnOrdinaryFileAndNulTheNullDevice) {
  // Deleting a name that is not there prints one known message, so the file's content tells
  // whether it was made, replaced or added to. When null exists already, it is used under its own
  // spelling and no second file appears.
  const std::vector<RedirectCase> cases = {
      {"NULL made", "", "del nothing.tmp>NULL", "NULL\n", "File not found\r\n"},
      {"NULL replaced", "NULL", "del nothing.tmp>NULL", "NULL\n", "File not found\r\n"},
      {"null found in another case", "null", "del nothing.tmp>NULL", "null\n",
       "File not found\r\n"},
      {"NUL is no file", "", "del nothing.tmp>NUL", "", ""},
      {"append", "NULL", "del nothing.tmp>>NULL", "NULL\n", "old\r\nFile not found\r\n"},
  };
  for (const RedirectCase& testCase : cases) {
    TempDir dir;
    if (!testCase.before.empty()) writeFileBytes(testCase.before, "old\r\n");
    CommandRun run = runDoscmd(testCase.line);
    EXPECT_EQ(run.output, "") << testCase.name;
    EXPECT_EQ(namesHere(), testCase.after) << testCase.name;
    // The file's name is the first line of the expected names. For NUL that is empty, and there is
    // no file to read.
    std::string name = testCase.after.substr(0, testCase.after.find('\n'));
    if (!name.empty()) {
      EXPECT_EQ(readFileBytes(name), testCase.nullFile) << testCase.name;
    }
  }
}

}  // namespace

namespace {

struct FailureRun {
  int status = -1;  // the exit status, or 128 + the signal that ended it
  std::string report;
};

// Runs "doscmd /C line" with its report descriptor, and with files limited to fileLimit
// bytes (a full disk a test can make without root: a write past the limit fails).
FailureRun runWithReport(const std::string& line, long fileLimit = -1) {
  int ends[2];
  if (pipe(ends) != 0) return {};
  pid_t child = fork();
  if (child == 0) {
    // The report goes to descriptor 3, whatever numbers pipe gave. An end that already was 3 must
    // stay open: after dup2 that number is the report, and closing it would lose every message.
    dup2(ends[1], 3);
    if (ends[0] != 3) close(ends[0]);
    if (ends[1] != 3) close(ends[1]);
    int devNull = open("/dev/null", O_RDWR);
    dup2(devNull, 0);
    dup2(devNull, 1);
    if (fileLimit >= 0) {
      // A write past the limit raises SIGXFSZ, which by default ends the process. Ignored, it lets
      // the write fail with an error the program can report, and an ignored signal stays ignored
      // across execl.
      signal(SIGXFSZ, SIG_IGN);
      struct rlimit limit = {static_cast<rlim_t>(fileLimit), static_cast<rlim_t>(fileLimit)};
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    // Set in the child after the fork, so the test program's own environment is unchanged.
    setenv("DOSCMD_REPORT_FD", "3", 1);
    execl(DOSCMD_BIN, "doscmd", "/C", line.c_str(), static_cast<char*>(nullptr));
    // Reached just when execl fails. _exit leaves out the exit handlers and buffered output that
    // the child copied from the test program, which would otherwise run or appear twice.
    _exit(127);
  }
  // Closed before reading, so that the end of the child means the end of the report.
  close(ends[1]);
  FailureRun run;
  char chunk[512];
  ssize_t got;
  while ((got = read(ends[0], chunk, sizeof chunk)) > 0) run.report.append(chunk, got);
  close(ends[0]);
  int status = 0;
  waitpid(child, &status, 0);
  // A signal is told apart from an exit status by adding 128: SIGTERM, 15, reads as 143.
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return run;
}

// A command's ordinary complaints are results (status 0); a command that could not do its
// work ends the interpreter with the failure's status and names the file on the report.
TEST(DoscmdFailures, OnlyACommandThatCouldNotDoItsWorkFails) {
  struct Case {
    std::string name;
    std::function<void()> prepare;
    std::string line;
    long fileLimit;
    std::string report;  // "" for an ordinary result
  };
  // Each piece of 3000 bytes fits below the limit of 4000, but the two joined make 6000, so the
  // failure comes in the course of the join.
  const std::string big(3000, 'x');
  // A limit of -1 means none. The others lie below what the command writes: "File not found" with
  // its line end takes 16 bytes against a limit of 5, and the headings of a listing alone pass 50.
  const Case cases[] = {
      {"a directory that does not exist", [] {}, "dir nowhere>B.d34", -1, ""},
      {"a pattern that matches nothing", [] {}, "del *.d34>NULL", -1, ""},
      {"copy with nothing to join", [] {}, "copy *.d34 dir2info.txt>NULL", -1, ""},
      {"a listing that does not fit the disk", [] { mkdir("lib", 0777); }, "dir lib>B.d34", 50,
       "Disk full\tB.d34\n"},
      {"a join that does not fit the disk",
       [&] {
         writeFileBytes("B.d34", big);
         writeFileBytes("C.d34", big);
       },
       "copy *.d34 dir2info.txt>NULL", 4000, "Disk full\tdir2info.txt\n"},
      {"messages that do not fit the disk", [] {}, "del *.d34>NULL", 5, "Disk full\tNULL\n"},
      {"a FIFO in the output's place", [] { mkfifo("NULL", 0666); }, "del *.d34>NULL", -1,
       "Path/File access error\tNULL\n"},
      {"a rename onto an existing file",
       [] {
         writeFileBytes("diruinfo.txt", "new\r\n");
         writeFileBytes("diruinfo.tmp", "stale\r\n");
       },
       "rename diruinfo.txt diruinfo.tmp>NULL", -1, "File already exists\tdiruinfo.tmp\n"},
      {"a rename of a missing file", [] {}, "rename diruinfo.txt diruinfo.tmp>NULL", -1,
       "File not found\tdiruinfo.txt\n"},
      {"a type of a missing file", [] {}, "type diruinfo.tmp|sort>diruinfo.txt", -1,
       "File not found\tdiruinfo.tmp\n"},
      {"a batch line that cannot run stops the batch",
       [] { writeFileBytes("run.bat", "rename a b>NULL\r\ndel *.x>LATER\r\n"); },
       "command /c run.bat", -1, "File not found\ta\n"},
  };
  for (const Case& testCase : cases) {
    TempDir dir;
    // Runs after the TempDir is made, so the relative names in it land in the case's own folder.
    testCase.prepare();
    FailureRun run = runWithReport(testCase.line, testCase.fileLimit);
    EXPECT_EQ(run.report, testCase.report) << testCase.name;
    if (testCase.report.empty()) {
      EXPECT_EQ(run.status, 0) << testCase.name;
    } else {
      // A report is the message, a tab, the file's name and a line end. The exit status must lead
      // back to the same message, so that a caller with the status alone learns the same cause.
      std::string message = testCase.report.substr(0, testCase.report.find('\t'));
      EXPECT_EQ(failureForExitStatus(run.status), message) << testCase.name;
    }
    // Just the batch case could make LATER: its second line must not run once the rename in the
    // first has failed.
    EXPECT_FALSE(fileExists("LATER")) << testCase.name;
  }
}

}  // namespace

namespace {

// The outcome of a run for a table: its status as the failure it names, and the report.
std::string failureOutcome(const FailureRun& run) {
  // The blank stays even when the report is empty, so the tables expect "ok " for success; a
  // report sent along with status 0 would show as a difference.
  if (run.status == 0) return "ok " + run.report;
  return "[" + failureForExitStatus(run.status) + "] " + run.report;
}

// Only a name that is not there is an ordinary complaint. A folder on the way that may not
// be searched, or an entry that may not be looked at, hides files that are there: the
// command fails, naming what it could not look at, and leaves every file as it was.
TEST(DoscmdFailures, WhatCannotBeLookedAtFailsTheCommand) {
  TempDir dir;
  // The commands below run without privileges and some of them create files here, so the folder is
  // opened to everyone. chmod is not narrowed by the umask, as the mode given to mkdir is.
  chmod(dir.path.c_str(), 0777);
  // lib/X is another owner's and closed; shut may be read but not searched, so its names
  // are there and not one of them can be looked at; unread may be searched but not read.
  for (const char* folder : {"lib", "lib/X", "lib/X/C", "lib/X/C/D2", "shut", "unread"})
    mkdir(folder, 0777);
  for (const char* file : {"lib/X/C/D2/A.ZIP", "lib/X/C/B.d34", "shut/B.d34", "shut/C.d34"})
    writeFileBytes(file, "piece\r\n");
  chmod("lib/X", 0700);
  // The modes are tightened after the files are in place: with this one set sooner, a test program
  // not run as root could not create shut/B.d34.
  chmod("shut", 0444);
  chmod("unread", 0111);
  struct Case {
    std::string name;
    std::string line;
    std::string outcome;
  };
  // The report names what could not be looked at, and its form depends on the command: dir repeats
  // the operand as it was typed, with backslashes, while a pattern in del or copy is reported by
  // its folder, lib/X/C, or by the first entry refused, shut/B.d34.
  const Case cases[] = {
      {"a listing below a folder that may not be searched", "dir lib\\X\\C\\D2>B.d34",
       "[Permission denied] Permission denied\tlib\\X\\C\\D2\n"},
      {"a deletion there", "del lib\\X\\C\\*.d34>NULL",
       "[Permission denied] Permission denied\tlib/X/C\n"},
      {"a join from there", "copy lib\\X\\C\\*.d34 joined.txt>NULL",
       "[Permission denied] Permission denied\tlib/X/C\n"},
      {"a listing of entries that may not be looked at", "dir shut>B.d34",
       "[Permission denied] Permission denied\tshut/B.d34\n"},
      {"a deletion of them", "del shut\\*.d34>NULL",
       "[Permission denied] Permission denied\tshut/B.d34\n"},
      {"a join of them", "copy shut\\*.d34 joined.txt>NULL",
       "[Permission denied] Permission denied\tshut/B.d34\n"},
      {"a type of one", "type shut\\B.d34|sort>sorted.txt",
       "[Permission denied] Permission denied\tshut/B.d34\n"},
      {"a listing of a folder that may not be read", "dir unread>B.d34",
       "[Permission denied] Permission denied\tunread\n"},
      {"a batch file that may not be looked at", "shut\\run.bat",
       "[Permission denied] Permission denied\tshut\\run.bat\n"},
      {"a folder that is not there is a listing that says so", "dir lib\\Y>B.d34", "ok "},
      {"and a deletion that finds nothing", "del lib\\Y\\*.d34>NULL", "ok "},
  };
  for (const Case& testCase : cases) {
    // Permission bits do not hold root back, so each command runs unprivileged even when the tests
    // do not. Status and report are folded into one string to bring the result back.
    std::string outcome =
        runAsUnprivileged([&] { return failureOutcome(runWithReport(testCase.line)); });
    EXPECT_EQ(outcome, testCase.outcome) << testCase.name;
  }
  // The working folder's own files cannot all be told apart when one of them cannot be
  // looked at: it would be listed as a file of the library.
  std::string ownListing = runAsUnprivileged([] {
    setenv(ownFilesVariable, ownFilesValue({"lib\\X\\C\\MASTER.DIR"}).c_str(), 1);
    return failureOutcome(runWithReport("dir>B.d34"));
  });
  EXPECT_EQ(ownListing, "[Permission denied] Permission denied\tlib\\X\\C\\MASTER.DIR\n");
  EXPECT_EQ(readFileBytes("shut/B.d34"), "piece\r\n");
  EXPECT_EQ(readFileBytes("lib/X/C/B.d34"), "piece\r\n");
  // The joins must fail before their destination is made, so not even an empty file may remain.
  EXPECT_FALSE(fileExists("joined.txt"));
}

void makeSocket(const std::string& path) {
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The address starts out as zeros and the copy stops one byte short of the field, so the path
  // stays terminated. A longer path would be cut, which is why the cases use short relative names.
  path.copy(address.sun_path, sizeof address.sun_path - 1);
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) ADD_FAILURE() << path;
  // Closing the descriptor does not remove the name: the socket entry stays in the folder, which
  // is what the case needs.
  close(fd);
}

// A file a command writes is written as itself or not at all: never through a symbolic
// link (to a file outside the folder, to a device, or dangling, which would make a file
// there), never through a second hard link, and never a directory, FIFO, socket or device
// in the file's place. Each is refused before a byte is emptied or written, and nothing
// outside the folder changes.
TEST(DoscmdRedirection, WritesNoFileThroughALinkOrIntoADevice) {
  struct Kind {
    std::string name;
    std::function<bool(const std::string&)> make;  // false: cannot be made here
    bool refused;
  };
  // The regular file is the control: the same lines must succeed on it, so a refusal in the other
  // rows comes from the kind of entry and not from the command.
  const Kind kinds[] = {
      {"a regular file",
       [](const std::string& at) {
         writeFileBytes(at, "old\r\n");
         return true;
       },
       false},
      {"a symbolic link to a file outside",
       [](const std::string& at) { return symlink("../outside/kept.txt", at.c_str()) == 0; }, true},
      {"a dangling symbolic link",
       [](const std::string& at) { return symlink("../outside/made.txt", at.c_str()) == 0; }, true},
      {"a symbolic link to a device",
       [](const std::string& at) { return symlink("/dev/zero", at.c_str()) == 0; }, true},
      {"a second hard link",
       [](const std::string& at) { return link("../outside/kept.txt", at.c_str()) == 0; }, true},
      {"a directory", [](const std::string& at) { return mkdir(at.c_str(), 0777) == 0; }, true},
      {"a FIFO", [](const std::string& at) { return mkfifo(at.c_str(), 0666) == 0; }, true},
      {"a socket",
       [](const std::string& at) {
         makeSocket(at);
         return true;
       },
       true},
      // The null device's own numbers under a work file's name: results written nowhere.
      {"a device",
       [](const std::string& at) {
         return mknod(at.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;  // root only
       },
       true},
  };
  struct Writer {
    std::string name;
    std::string line;
    std::string target;    // where the kind stands
    std::string reported;  // the file the report names
  };
  // The four lines reach the file in different ways: emptied, appended to, made by a join, and
  // named by the source inside a folder. In the last the report must give the path that was
  // refused, pieces/B.d34, and not the operand pieces.
  const Writer writers[] = {
      {"output emptied", "del *.x>NULL", "NULL", "NULL"},
      {"output appended to", "del *.x>>NULL", "NULL", "NULL"},
      {"a join's destination", "copy *.d34 dir2info.txt", "dir2info.txt", "dir2info.txt"},
      {"a copy into a folder", "copy B.d34 pieces", "pieces/B.d34", "pieces/B.d34"},
  };
  for (const Kind& kind : kinds) {
    for (const Writer& writer : writers) {
      // A directory as a join's destination takes the files under their own names.
      if (kind.name == "a directory" && writer.target == "dir2info.txt") continue;
      std::string label = kind.name + " as " + writer.name;
      // A fresh folder for each pair, with outside and work side by side, so that the relative
      // links made in work lead to ../outside.
      TempDir dir;
      mkdir("outside", 0777);
      writeFileBytes("outside/kept.txt", "kept\r\n");
      mkdir("work", 0777);
      ASSERT_EQ(chdir("work"), 0);
      mkdir("pieces", 0777);
      writeFileBytes("B.d34", "piece\r\n");
      if (!kind.make(writer.target)) {
        // Written to the log so that a kind this system or user cannot make is seen to be left
        // out.
        std::cout << label << ": cannot be made here, left out\n";
        continue;
      }
      // Compared again after the command: a write through the dangling link would add made.txt to
      // these names, and one through the other links would change the text of kept.txt.
      std::string outsideBefore = listDirectory("../outside");
      FailureRun run = runWithReport(writer.line);
      EXPECT_EQ(failureOutcome(run), kind.refused ? "[Path/File access error] Path/File "
                                                    "access error\t" +
                                                        writer.reported + "\n"
                                                  : std::string("ok "))
          << label;
      EXPECT_EQ(readFileBytes("../outside/kept.txt"), "kept\r\n") << label;
      EXPECT_EQ(listDirectory("../outside"), outsideBefore) << label;
    }
  }
}

}  // namespace

namespace {

// The devices a command may write to, each under its own name: the null device and the
// printer the keeper names (which may be a link of the keeper's own).
TEST(DoscmdRedirection, WritesTheNullDeviceAndThePrinterByTheirOwnNames) {
  TempDir dir;
  // The printer is itself a symbolic link, the kind of entry refused elsewhere. The last two cases
  // write to this same link and differ just in whether the variable names it.
  ASSERT_EQ(symlink("/dev/null", "printer"), 0);
  const std::string printer = dir.path + "/printer";
  struct Case {
    std::string name;
    const char* printerVariable;  // nullptr: unset
    std::string line;
    std::string outcome;
  };
  const Case cases[] = {
      {"NUL", nullptr, "del *.x>NUL", "ok "},
      {"the null device by its path", nullptr, "del *.x>/dev/null", "ok "},
      {"the printer the keeper names", printer.c_str(), "del *.x>" + printer, "ok "},
      {"the same link when it is not the printer", nullptr, "del *.x>" + printer,
       "[Path/File access error] Path/File access error\t" + printer + "\n"},
  };
  for (const Case& testCase : cases) {
    // A case without a printer removes the variable instead of leaving it alone, so a value
    // inherited from the tester's environment cannot change the outcome.
    if (testCase.printerVariable)
      setenv("QEXUPDATE_PRINTER", testCase.printerVariable, 1);
    else
      unsetenv("QEXUPDATE_PRINTER");
    EXPECT_EQ(failureOutcome(runWithReport(testCase.line)), testCase.outcome) << testCase.name;
    // Removed after each case as well, so that later tests in the same process do not see this
    // folder's printer.
    unsetenv("QEXUPDATE_PRINTER");
  }
}

}  // namespace

namespace {

// A link in the folder is a name of the folder's own: del removes that name and never what
// it leads to, so a link to a file outside leaves the file as it was. A dangling link is no
// file to delete; it stays, and the next command that would write there refuses it.
TEST(DoscmdDel, RemovesALinkItselfAndNeverWhatItLeadsTo) {
  TempDir dir;
  mkdir("outside", 0777);
  writeFileBytes("outside/kept.txt", "kept\r\n");
  mkdir("work", 0777);
  ASSERT_EQ(chdir("work"), 0);
  // Three names that lead outside in different ways: a symbolic link to a file, a second hard link
  // to that file, and a symbolic link to a name that does not exist.
  ASSERT_EQ(symlink("../outside/kept.txt", "NULL"), 0);
  ASSERT_EQ(link("../outside/kept.txt", "B.d34"), 0);
  ASSERT_EQ(symlink("../outside/made.txt", "C.d34"), 0);
  CommandRun run = runDoscmd("del NULL");
  EXPECT_EQ(run.output, "");
  // The pattern covers B.d34 and C.d34. The hard link is deleted; the dangling link is passed over
  // without a message.
  run = runDoscmd("del *.d34");
  EXPECT_EQ(run.output, "");
  EXPECT_EQ(namesHere(), "C.d34\n");
  // Deleting B.d34 took away one of the file's two names; its content must still be there under
  // the other.
  EXPECT_EQ(readFileBytes("../outside/kept.txt"), "kept\r\n");
  EXPECT_EQ(listDirectory("../outside"), "kept.txt");
  // Making this listing through the link would create made.txt outside the folder, so the output
  // must be refused.
  EXPECT_EQ(failureOutcome(runWithReport("dir>C.d34")),
            "[Path/File access error] Path/File access error\tC.d34\n");
}

}  // namespace
