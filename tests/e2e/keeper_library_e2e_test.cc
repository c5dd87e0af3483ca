// A keeper's first week on a small Linux library, as table rows: the files on disk, the
// catalogue, the job's options, and what the new catalogue, the summary and the warnings must
// and must not hold.
#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/job_run.h"
#include "tests/support/test_program.h"

namespace {

// Runs the real qexupdate in the folder with the arguments (words split at blanks).
JobRun runKeeperJob(const std::string& folder, const std::string& arguments) {
  std::vector<std::string> words;
  // Runs of blanks give empty words, which are skipped, and without a further blank the last word
  // ends at the string's end. "update --extra" gives end 6, then at 7, then end 14 and at 15,
  // which stops the loop. There is no quoting, so an argument that holds a blank or is empty can't
  // be passed this way.
  for (std::size_t at = 0; at < arguments.size();) {
    std::size_t end = arguments.find(' ', at);
    if (end == std::string::npos) end = arguments.size();
    if (end > at) words.push_back(arguments.substr(at, end - at));
    at = end + 1;
  }
  return runJob({words, folder, {}, false});
}

// libarchive calls this with each block it has ready. The data pointer is the string given to
// archive_write_open, and the block is copied, since the buffer belongs to libarchive. Returning
// the full length says that the whole block was taken; a negative value would mean failure.
la_ssize_t appendToFile(archive*, void* data, const void* buffer, size_t length) {
  static_cast<std::string*>(data)->append(static_cast<const char*>(buffer), length);
  return static_cast<la_ssize_t>(length);
}

// A tar archive holding one FILE_ID.DIZ with the text.
std::string archiveWithDescription(const std::string& text) {
  std::string bytes;
  archive* a = archive_write_new();
  // The format has to be chosen before the archive is opened, and the archive opened before a
  // header is written.
  archive_write_set_format_pax_restricted(a);
  archive_write_open(a, &bytes, nullptr, appendToFile, nullptr);
  archive_entry* entry = archive_entry_new();
  archive_entry_set_pathname(entry, "FILE_ID.DIZ");
  archive_entry_set_filetype(entry, AE_IFREG);
  archive_entry_set_perm(entry, 0644);
  // A tar header carries the size of its file and goes out before the data, so the size must be
  // set first and must match what archive_write_data is given.
  archive_entry_set_size(entry, static_cast<la_int64_t>(text.size()));
  archive_write_header(a, entry);
  archive_write_data(a, text.data(), text.size());
  archive_entry_free(entry);
  // Closing writes what libarchive still holds back and the end of the archive through
  // appendToFile, so bytes is complete only from here on. It must therefore not be read or
  // returned earlier.
  archive_write_close(a);
  archive_write_free(a);
  return bytes;
}

// The ASSERT macros need a function that returns void, and a failed one leaves just this helper:
// the calling test goes on. A file that is already there is emptied and then given the new size,
// which is how a later run sees a grown file.
void makeSized(const std::string& path, off_t size) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0) << path;
  ASSERT_EQ(ftruncate(fd, size), 0) << path;  // sparse: no disk is spent on it
  close(fd);
}

// Either size or bytes describes the file. Once bytes is not empty, size is ignored, as in the
// archive row, which gives 0 there.
struct KeeperFile {
  std::string path;  // under lib/
  off_t size = 0;
  std::string bytes{};  // when not empty, the file's content instead of a size
};

// The four lists at the end hold pieces of text to look for, not whole lines, and their order is
// not checked. An empty list checks nothing for that row.
struct KeeperCase {
  const char* name;
  std::vector<KeeperFile> files;
  std::vector<std::string> master;
  std::string arguments;
  std::vector<std::string> newHas, newLacks, outHas, errHas;
};

// Builds one catalogue line: the name padded to 13 columns, the size set to the right in the next
// 8, two blanks, a fixed date, two blanks and the text. For "189" that is five blanks before the
// digits. The size may have at most 8 characters, since 8 - size.size() is unsigned and would wrap
// round.
std::string entry(const std::string& name, const std::string& size, const std::string& text) {
  return padRight(name, 13) + std::string(8 - size.size(), ' ') + size + "  01-01-90  " + text;
}

TEST(KeeperLibraryEndToEnd, AKeepersFirstWeek) {
  // In the large file row 150000000 / 1024 is 146484.4, and the expected 146485K shows that it is
  // rounded up. So the entry with 146484K counts as changed and the one with 146485K does not. In
  // the FILE_ID.DIZ row the long dash has no place in code page 437 and is expected as a question
  // mark.
  const KeeperCase cases[] = {
      {"a name in small letters is the file on disk, and its line keeps its letters",
       {{"games/CHESS.ZIP", 189}},
       {entry("chess.zip", "10", "Chess")},
       "update --extra",
       {entry("chess.zip", "189", "Chess")},
       {"CHESS.ZIP", "was not found"},
       {"1 entries found (1 sizes changed), 0 not found (fnfound.lst), 0 added"},
       {}},
      {"two files of one name in two folders are counted and named",
       {{"a/BIGGAME.ZIP", 10}, {"b/BIGGAME.ZIP", 20}},
       {entry("BIGGAME.ZIP", "10", "A big game")},
       "update",
       {entry("BIGGAME.ZIP", "10", "A big game")},
       {},
       {"1 name in more than one folder"},
       {"1 name is in more than one folder", "BIGGAME.ZIP in ", "/lib/a, ", "/lib/b"}},
      {"a subfolder is no file to add",
       {{"games/CARDS.ZIP", 164}, {"games/more/MAZE.ZIP", 50}},
       {},
       "update --extra",
       {"CARDS.ZIP        164 ", "MAZE.ZIP          50 "},
       {"MORE.", "<DIR>"},
       {"0 entries found", "2 added"},
       {}},
      {"a long name is left out, counted and named with its folder",
       {{"docs/Release notes for 2026.txt", 5}, {"docs/README.TXT", 7}},
       {},
       "update --extra",
       {"README.TXT"},
       {"Release"},
       {"1 file left out (names not 8.3)"},
       {"1 file was left out", "/lib/docs/Release notes for 2026.txt"}},
      {"a FILE_ID.DIZ in UTF-8 is written in code page 437",
       {{"games/CAFE.TAR", 0,
         archiveWithDescription("Caf\xc3\xa9 au lait \xe2\x80\x94 a game\r\n")}},
       {},
       "update --extra --diz",
       {"Caf\x82 au lait ? a game"},
       {"\xc3\xa9"},
       {"1 added"},
       {}},
      {"an accented letter is found in either case, and the listing upper-cases it",
       {{"games/caf\xc3\xa9.zip", 5}, {"games/\xc3\xa0.zip", 6}},
       {entry("CAF\x90.ZIP", "5", "Coffee"), entry("\x85.ZIP", "6", "A grave")},
       "update --extra",
       {entry("CAF\x90.ZIP", "5", "Coffee"), entry("\x85.ZIP", "6", "A grave")},
       {"was not found", "CAF\x82"},
       {"2 entries found (0 sizes changed), 0 not found (fnfound.lst), 0 added"},
       {}},
      {"folder names an uploader made are read as they are, hiding nothing",
       {{"A/FIRST.TXT", 1},
        {"B,\"/QUOTE.TXT", 2},
        {"B\x1a/CTRLZ.TXT", 3},
        {"B,/etc/COMMA.TXT", 4},
        {"Smith, John/SMITH.TXT", 5},
        {"B /BLANK.TXT", 6},
        {"Z/LAST.TXT", 7}},
       {},
       "update --extra",
       {"FIRST.TXT ", "QUOTE.TXT ", "CTRLZ.TXT ", "COMMA.TXT ", "SMITH.TXT ", "BLANK.TXT ",
        "LAST.TXT "},
       {"PASSWD", "SHADOW", "HOSTS"},
       {"0 entries found (0 sizes changed), 0 not found (fnfound.lst), 7 added"},
       {}},
      {"one name in two letter cases in one folder is said to be that",
       {{"a/one.zip", 1}, {"a/ONE.ZIP", 2}},
       {},
       "update",
       {},
       {},
       {"1 name in two letter cases in one folder"},
       {"1 name is in one folder in two letter cases", "ONE.ZIP in /", "/lib/a"}},
      {"a folder whose name is not 8.3 is listed itself, and nothing of it is left out",
       {{"docs/Release notes/NOTES.TXT", 1}, {"docs/Release notes/Long name.txt", 1}},
       {},
       "update --extra --left-out LEFTOUT.TXT",
       {"NOTES.TXT "},
       {"Long"},
       {"1 added; 1 file left out (names not 8.3)"},
       {"qexupdate: warning: 1 file was left out, since the catalogue holds only 8.3 names in code "
        "page 437:\nqexupdate:   /",
        "/lib/docs/Release notes/Long name.txt\n"}},
      {"a large file gets its size in kilobytes, and a change is counted by value",
       {{"big/HUGE.ISO", 150000000}, {"big/SAME.ISO", 150000000}},
       {entry("HUGE.ISO", "146484K", "A disk image"), entry("SAME.ISO", "146485K", "Same")},
       "update",
       {entry("HUGE.ISO", "146485K", "A disk image"), entry("SAME.ISO", "146485K", "Same")},
       {"was not found"},
       {"2 entries found (1 sizes changed)"},
       {}},
  };
  for (const KeeperCase& testCase : cases) {
    // A new folder for each row keeps one row's catalogue and reports from reaching the next.
    TempDir dir;
    std::vector<std::string> folders;
    for (const KeeperFile& file : testCase.files) {
      // The parent folders are made from the path itself, so a row can name a nested file such as
      // games/more/MAZE.ZIP without listing its folders.
      std::filesystem::path path = dir.path + "/lib/" + file.path;
      std::filesystem::create_directories(path.parent_path());
      if (file.bytes.empty())
        makeSized(path, file.size);
      else
        writeFileBytes(path, file.bytes);
    }
    // The catalogue lies beside lib and not under it, so the job's own files are in no folder of
    // the list.
    std::filesystem::create_directories(dir.path + "/catalogue");
    // The directory list as the README makes it: every folder of the library.
    for (const auto& item : std::filesystem::recursive_directory_iterator(dir.path + "/lib"))
      if (item.is_directory()) folders.push_back(item.path().string());
    // The iterator gives folders in no fixed order. Sorting makes DIRLIST the same on any machine,
    // and the row with two folders relies on lib/a being named before lib/b.
    std::sort(folders.begin(), folders.end());
    std::string list;
    // The paths go in as they are, without quotes, so a comma, a quote mark or a blank in a folder
    // name reaches the job unchanged. The lib folder itself is not in the list, because the
    // iterator gives what lies under it; a row's files therefore need a subfolder.
    for (const std::string& folder : folders) list += folder + "\n";
    writeFileBytes(dir.path + "/catalogue/DIRLIST", list);
    writeFileBytes(dir.path + "/catalogue/MASTER.DIR", dosLines(testCase.master));
    JobRun run = runKeeperJob(dir.path + "/catalogue", testCase.arguments);
    EXPECT_EQ(run.status, 0) << testCase.name << ": " << run.err;
    // The job leaves its result in MASTER.NEW beside the old catalogue, so the rows look there and
    // not in MASTER.DIR.
    std::string written = readFileBytes(dir.path + "/catalogue/MASTER.NEW");
    for (const std::string& text : testCase.newHas)
      EXPECT_NE(written.find(text), std::string::npos) << testCase.name << ": " << text << "\n"
                                                       << written;
    for (const std::string& text : testCase.newLacks)
      EXPECT_EQ(written.find(text), std::string::npos) << testCase.name << ": " << text << "\n"
                                                       << written;
    for (const std::string& text : testCase.outHas)
      EXPECT_NE(run.out.find(text), std::string::npos) << testCase.name << ": " << run.out;
    for (const std::string& text : testCase.errHas)
      EXPECT_NE(run.err.find(text), std::string::npos) << testCase.name << ": " << run.err;
    // The file is compared whole, with a text that belongs to the one row using this option.
    // Another row with --left-out would be held to the same text, so it would need an expectation
    // of its own.
    if (testCase.arguments.find("--left-out") != std::string::npos) {
      EXPECT_EQ(readFileBytes(dir.path + "/catalogue/LEFTOUT.TXT"),
                dir.path + "/lib/docs/Release notes/Long name.txt\n")
          << testCase.name;
    }
  }
}

// Copies of one name in three folders, catalogued from nothing and then updated on two
// nights: an unchanged library changes no size, a deleted copy marks its own entry and a
// grown one changes one line.
TEST(KeeperLibraryEndToEnd, CopiesOfOneNameKeepTheirOwnLinesNightAfterNight) {
  TempDir dir;
  const std::string lib = dir.path + "/lib";
  for (const char* folder : {"a", "b", "c"})
    std::filesystem::create_directories(lib + "/" + folder);
  makeSized(lib + "/a/NEWS.GZ", 10);
  makeSized(lib + "/b/NEWS.GZ", 20);
  makeSized(lib + "/c/NEWS.GZ", 30);
  std::filesystem::create_directories(dir.path + "/catalogue");
  // The list names lib/a a second time with a slash at the end and has one blank line, to show
  // that neither adds a file or stops the run.
  writeFileBytes(dir.path + "/catalogue/DIRLIST",
                 lib + "/a\n\n" + lib + "/b\n" + lib + "/a/\n" + lib + "/c\n");
  writeFileBytes(dir.path + "/catalogue/MASTER.DIR", "");
  // The result of one run becomes the input of the next: renaming puts MASTER.NEW in the place of
  // MASTER.DIR. If the job wrote no new catalogue, the rename throws and the test fails there.
  auto night = [&](const std::string& arguments) {
    JobRun run = runKeeperJob(dir.path + "/catalogue", arguments);
    EXPECT_EQ(run.status, 0) << arguments << ": " << run.err;
    std::filesystem::rename(dir.path + "/catalogue/MASTER.NEW", dir.path + "/catalogue/MASTER.DIR");
    return run;
  };
  auto catalogue = [&] { return readFileBytes(dir.path + "/catalogue/MASTER.DIR"); };
  JobRun first = night("update --extra");
  // lib/a named twice is one folder: its file is no copy of itself.
  EXPECT_NE(first.err.find("qexupdate: warning: 1 blank line of DIRLIST named no folder (skipped)"),
            std::string::npos)
      << first.err;
  EXPECT_NE(first.err.find("1 name is in more than one folder"), std::string::npos) << first.err;
  EXPECT_NE(first.out.find("0 entries found (0 sizes changed), 0 not found (fnfound.lst), 3 added"),
            std::string::npos)
      << first.out;
  std::string made = catalogue();
  // The blank after the number keeps 10 from matching the start of a longer size. Finding the
  // three sizes shows that each copy got its own line.
  for (const char* size : {"  10 ", "  20 ", "  30 "})
    EXPECT_NE(made.find(std::string("NEWS.GZ         ") + size), std::string::npos) << made;

  // Nothing on disk has changed, so the three entries must be paired with the three files again. A
  // wrong pairing would show as changed sizes, and a missed one as an added file.
  JobRun second = night("update --extra");
  EXPECT_NE(
      second.out.find("3 entries found (0 sizes changed), 0 not found (fnfound.lst), 0 added"),
      std::string::npos)
      << second.out;

  // The copy in lib/c grows from 30 to 35, so one size changes while the entries for 10 and 20
  // stay as they were.
  makeSized(lib + "/c/NEWS.GZ", 35);
  JobRun third = night("update --extra");
  EXPECT_NE(third.out.find("3 entries found (1 sizes changed), 0 not found (fnfound.lst), 0 added"),
            std::string::npos)
      << third.out;

  // Files of 10 and 35 bytes are left for entries of 10, 20 and 35. The count of 0 changed sizes
  // shows that no remaining copy was given the deleted one's entry.
  std::filesystem::remove(lib + "/b/NEWS.GZ");
  JobRun fourth = night("update --extra");
  EXPECT_NE(
      fourth.out.find("2 entries found (0 sizes changed), 1 not found (fnfound.lst), 0 added"),
      std::string::npos)
      << fourth.out;
  // The entry of the deleted copy keeps its size of 20 but now has another date and the not-found
  // mark, while the other two lines keep their sizes.
  std::string last = catalogue();
  EXPECT_NE(last.find("NEWS.GZ            10 "), std::string::npos) << last;
  EXPECT_NE(last.find("NEWS.GZ            20  07-04-90  /*****"), std::string::npos) << last;
  EXPECT_NE(last.find("NEWS.GZ            35 "), std::string::npos) << last;
  EXPECT_NE(readFileBytes(dir.path + "/catalogue/fnfound.lst").find("NEWS.GZ"), std::string::npos);
}

// With --tree the folders are found at the start of every run: a folder made between two
// runs is listed by the second, a link to a folder elsewhere is not followed.
TEST(KeeperLibraryEndToEnd, ATreeListsTheFoldersMadeSinceTheLastRun) {
  TempDir dir;
  const std::string lib = dir.path + "/lib";
  std::filesystem::create_directories(lib + "/games");
  std::filesystem::create_directories(dir.path + "/elsewhere");
  makeSized(lib + "/games/CHESS.ZIP", 189);
  makeSized(dir.path + "/elsewhere/SECRET.TXT", 1);
  // The link puts SECRET.TXT within reach of a walk that follows links, so its absence from the
  // catalogue below means something.
  std::filesystem::create_directory_symlink(dir.path + "/elsewhere", lib + "/link");
  std::filesystem::create_directories(dir.path + "/catalogue");
  writeFileBytes(dir.path + "/catalogue/MASTER.DIR", "");
  // No DIRLIST is written in this test: the folders come from --tree alone. The path is split at
  // blanks like the rest of the arguments, so the temporary folder's path must not hold one.
  JobRun first = runKeeperJob(dir.path + "/catalogue", "update --extra --tree " + lib);
  EXPECT_EQ(first.status, 0) << first.err;
  EXPECT_NE(first.out.find("1 added"), std::string::npos) << first.out;
  std::filesystem::rename(dir.path + "/catalogue/MASTER.NEW", dir.path + "/catalogue/MASTER.DIR");
  std::filesystem::create_directories(lib + "/games/puzzle");
  makeSized(lib + "/games/puzzle/PUZZLE.ZIP", 411);
  // The slash at the end of the root must make no difference: CHESS.ZIP is found again as the 1
  // entry, and PUZZLE.ZIP in the new folder is the 1 added.
  JobRun second = runKeeperJob(dir.path + "/catalogue", "update --extra --tree " + lib + "/");
  EXPECT_EQ(second.status, 0) << second.err;
  EXPECT_NE(
      second.out.find("1 entries found (0 sizes changed), 0 not found (fnfound.lst), 1 added"),
      std::string::npos)
      << second.out;
  std::string catalogue = readFileBytes(dir.path + "/catalogue/MASTER.NEW");
  EXPECT_NE(catalogue.find("PUZZLE.ZIP"), std::string::npos) << catalogue;
  EXPECT_EQ(catalogue.find("SECRET"), std::string::npos) << catalogue;
  // A tree and a directory list exclude each other, which is a usage error with status 2. The file
  // X does not exist.
  JobRun both = runKeeperJob(dir.path + "/catalogue", "update --tree " + lib + " --dirlist X");
  EXPECT_EQ(both.status, 2) << both.err;
}

// The duplicate report finds two entries of one name whatever their sizes, also where the
// size reaches into the first 15 columns.
TEST(KeeperLibraryEndToEnd, TheDuplicateReportFindsLargeFilesOfOneName) {
  TempDir dir;
  // The name takes 13 columns and the 7 digits end in column 21, so the first digit stands in
  // column 15. The first 15 columns are thus "BIGGAME.ZIP   1" and "BIGGAME.ZIP   7", which differ
  // although the name is one.
  writeFileBytes("MASTER.DIR", dosLines({entry("BIGGAME.ZIP", "1234567", "One"),
                                         entry("BIGGAME.ZIP", "7654321", "Two")}));
  JobRun run = runKeeperJob(dir.path, "duplicates --report DUPS.TXT");
  EXPECT_EQ(run.status, 0) << run.err;
  // The report shows the first 15 columns of the first entry, which is why a lone 1 from its size
  // follows the name.
  EXPECT_EQ(readFileBytes("DUPS.TXT"), "BIGGAME.ZIP   1 on line  1  and on line  2 \r\n");
}

// One file catalogued in two letter cases is one file to the update, so a duplicate too.
TEST(KeeperLibraryEndToEnd, TheDuplicateReportFindsOneNameInTwoLetterCases) {
  TempDir dir;
  writeFileBytes(
      "MASTER.DIR",
      dosLines({entry("games.zip", "12", "One"), entry("caf\x82.zip", "5", "Coffee"),
                entry("GAMES.ZIP", "12", "Two"), entry("CAF\x90.ZIP", "5", "Coffee again")}));
  JobRun run = runKeeperJob(dir.path, "duplicates --report DUPS.TXT");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(readFileBytes("DUPS.TXT"),
            "games.zip       on line  1  and on line  3 \r\n"
            "caf\x82.zip        on line  2  and on line  4 \r\n");
}

}  // namespace
