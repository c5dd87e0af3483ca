/*
 * Runs the listing step and the filtering step on real files in a temporary directory and compares
 * what they leave on disk, on the screen and in the counts. captureListings turns the directory
 * list into a batch file and runs it to make dir2info.txt; filterListings reads that file and
 * appends its entry lines to diruinfo.txt, so a test of both calls them in that order, and a test
 * of the filter alone writes dir2info.txt itself. The step deletes its batch file, so a spy
 * interpreter copies it out first. File names are relative to the temporary directory, so a
 * ProgramInTempDir has to exist before a test makes its files.
 */
#include "update/capture_listings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "base/failure.h"
#include "tests/support/test_program.h"

namespace {

// The last line gets its CR LF as well, so the result can be compared byte for byte with a file
// made by writeLine. No lines give an empty text.
std::string crlfLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

// An interpreter that keeps a copy of the batch file it is about to run, then hands the
// command line on to the real one.
void spyOnBatchFile(Program& p, const TempDir& dir) {
  // Adding to the path puts the script beside the temporary directory, not in it, so it is not
  // among the files the step lists or deletes. removeSpy has to take it away.
  std::string spy = dir.path + ".spy";
  // The interpreter also starts when there is no batch file, hence the test before the copy; a
  // failed test does not stop the script. A later copy replaces an earlier one. "$@" hands each
  // argument on undivided, and exec puts the real interpreter in the shell's place, so the caller
  // gets its exit status. The single quotes hold only while neither path has one in it.
  writeFileBytes(spy, std::string("#!/bin/sh\n") + "[ -f updir347.bat ] && cp updir347.bat '" +
                          dir.path + ".bat'\n" + "exec '" + DOSCMD_BIN + "' \"$@\"\n");
  chmod(spy.c_str(), 0755);
  p.interpreterPath = spy;
}

// To be read after captureListings has ended and before removeSpy, which deletes the copy.
std::string seenBatchFile(const TempDir& dir) {
  return readFileBytes(dir.path + ".bat");
}

// The results of the removals are not looked at, so a copy that was never made does no harm.
void removeSpy(const TempDir& dir) {
  std::remove((dir.path + ".spy").c_str());
  std::remove((dir.path + ".bat").c_str());
}

// None of the folders named here is made: only the text of the commands counts. The whole batch is
// compared, which fixes the order, the piece names, the quoting and the two closing lines at once.
TEST(CaptureListingsTest, BatchFileHasOneListingCommandPerPath) {
  const std::string copyLine = "copy *.d34 dir2info.txt>NULL";
  const std::string deleteLine = "del *.d34>NULL";
  std::vector<std::string> thirtyPaths, thirtyCommands;
  for (int n = 1; n <= 30; ++n) {
    std::string path = "D" + std::to_string(n);
    thirtyPaths.push_back(path);
    char piece[16];
    // Works out the piece names apart from pieceName: 1 gives 'A' + 1 = B, 25 gives Z, and 26
    // gives Z0000026, padded to seven digits.
    if (n <= 25)
      std::snprintf(piece, sizeof piece, "%c", 'A' + n);
    else
      std::snprintf(piece, sizeof piece, "Z%07d", n);
    thirtyCommands.push_back("dir " + path + ">" + piece + ".d34");
  }
  std::vector<std::string> twentyFiveCommands(thirtyCommands.begin(), thirtyCommands.begin() + 25);
  twentyFiveCommands.push_back(copyLine);
  twentyFiveCommands.push_back(deleteLine);
  thirtyCommands.push_back(copyLine);
  thirtyCommands.push_back(deleteLine);
  struct Case {
    std::string name, directoryList;
    std::vector<std::string> batch;
  };
  // Numbers follow the kept folders, so a blank line uses up no letter. The name with a Ctrl-Z
  // inside does: it is folder 1 and owns piece B, though its command is not in the batch, and
  // C:\UTIL therefore starts at C. For quoting, say "hi" becomes "say ""hi""": an outer pair, and
  // each quote inside doubled. A name that has quotes of its own thus ends up with three at either
  // end.
  const Case cases[] = {
      {"two paths",
       "C:\\UTIL\r\nC:\\GAMES\r\n",
       {"dir C:\\UTIL>B.d34", "dir C:\\GAMES>C.d34", copyLine, deleteLine}},
      {"blanks are part of the name",
       "  C:\\UTIL  \r\n",
       {"dir \"  C:\\UTIL  \">B.d34", copyLine, deleteLine}},
      {"a comma is part of the name",
       "files/util,files/games\r\n",
       {"dir files/util,files/games>B.d34", copyLine, deleteLine}},
      {"a blank line is skipped",
       "C:\\UTIL\r\n\r\nC:\\GAMES\r\n",
       {"dir C:\\UTIL>B.d34", "dir C:\\GAMES>C.d34", copyLine, deleteLine}},
      {"a line of blanks is a name of blanks",
       "C:\\UTIL\r\n   \r\n",
       {"dir C:\\UTIL>B.d34", "dir \"   \">C.d34", copyLine, deleteLine}},
      {"last line without line end", "C:\\UTIL", {"dir C:\\UTIL>B.d34", copyLine, deleteLine}},
      {"LF alone and CR alone end a line too",
       "A\nB\rC\r\n",
       {"dir A>B.d34", "dir B>C.d34", "dir C>D.d34", copyLine, deleteLine}},
      {"an end-of-file mark as the last byte ends the list",
       "C:\\UTIL\r\n\x1a",
       {"dir C:\\UTIL>B.d34", copyLine, deleteLine}},
      {"an end-of-file mark inside is part of a name, listed by a command of its own",
       "B\x1a\r\nC:\\UTIL\r\n",
       {"dir C:\\UTIL>C.d34", copyLine, deleteLine}},
      {"characters the interpreter would act on are quoted",
       "my & files\r\nout>put\r\nin<put\r\na|b\r\nsay \"hi\"\r\n\"  padded  \"\r\n",
       {"dir \"my & files\">B.d34", "dir \"out>put\">C.d34", "dir \"in<put\">D.d34",
        "dir \"a|b\">E.d34", "dir \"say \"\"hi\"\"\">F.d34", "dir \"\"\"  padded  \"\"\">G.d34",
        copyLine, deleteLine}},
      {"a tab is quoted", "tab\there\r\n", {"dir \"tab\there\">B.d34", copyLine, deleteLine}},
      {"25 paths end at Z",
       crlfLines(std::vector<std::string>(thirtyPaths.begin(), thirtyPaths.begin() + 25)),
       twentyFiveCommands},
      {"30 paths go on after Z", crlfLines(thirtyPaths), thirtyCommands},
  };
  for (const Case& testCase : cases) {
    // A new program and directory for each case, so that no piece, list or count is carried into
    // the next.
    ProgramInTempDir t;
    spyOnBatchFile(t.p, t.dir);
    writeFileBytes("DIRLIST", testCase.directoryList);
    t.p.settings.directoryListFileName = "DIRLIST";
    captureListings(t.p);
    EXPECT_EQ(seenBatchFile(t.dir), crlfLines(testCase.batch)) << testCase.name;
    EXPECT_FALSE(fileExists("updir347.bat")) << testCase.name;
    removeSpy(t.dir);
  }
}

void makeFile(const std::string& path, std::size_t size) {
  writeFileBytes(path, std::string(size, 'x'));
}

// The names of the entry lines of "diruinfo.txt", in file order.
std::vector<std::string> listedNames() {
  // Takes the names from fixed columns: 0 to 7 the name, 9 to 11 the extension, both padded with
  // blanks, so "CONSOLE  COM" gives CONSOLE.COM. The text is cut at CR LF, which has to stand
  // after the last line too.
  std::vector<std::string> names;
  std::string text = readFileBytes("diruinfo.txt");
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find("\r\n", start);
    std::string line = text.substr(start, end - start);
    std::string name = line.substr(0, 8);
    while (!name.empty() && name.back() == ' ') name.pop_back();
    // substr throws when its start lies past the end of the text, so a short line is given an
    // empty extension, and then no dot.
    std::string extension = line.size() > 9 ? line.substr(9, 3) : "";
    while (!extension.empty() && extension.back() == ' ') extension.pop_back();
    names.push_back(extension.empty() ? name : name + "." + extension);
    start = end + 2;
  }
  return names;
}

TEST(CaptureListingsTest, ListsRealDirectoriesInDirectoryListOrder) {
  ProgramInTempDir t;
  mkdir("files", 0755);
  mkdir("files/util", 0755);
  mkdir("files/my & files", 0755);
  mkdir("files/x>y", 0755);
  makeFile("files/util/ZED.COM", 10);
  makeFile("files/util/ALPHA.ZIP", 1234);
  makeFile("files/my & files/AMP.TXT", 5);
  makeFile("files/x>y/GREATER.TXT", 7);
  // The pieces are B for x>y, C for util and D for my & files, so GREATER.TXT must come first
  // although ALPHA.ZIP sorts before it. The two odd names work only if they are quoted in the
  // batch.
  writeFileBytes("DIRLIST", "files/x>y\r\nfiles\\util\r\nfiles/my & files\r\n");
  t.p.settings.directoryListFileName = "DIRLIST";
  captureListings(t.p);
  EXPECT_TRUE(fileExists("dir2info.txt"));
  EXPECT_TRUE(fileExists("NULL"));
  EXPECT_FALSE(fileExists("B.d34"));
  EXPECT_FALSE(fileExists("updir347.bat"));
  EXPECT_EQ(screenRowTrimmed(t.p, 11), "           ( Searching Directories )");
  EXPECT_EQ(cellAt(t.p.screen, 11, 12).fg, 5);

  // Type 1 leaves the sort out; sorting would hide the order of the pieces.
  t.p.settings.memoryType = 1;
  filterListings(t.p);
  std::vector<std::string> names = listedNames();
  // The order within one directory is the interpreter's; across directories it is the list's.
  ASSERT_EQ(names.size(), 4u);
  EXPECT_EQ(names[0], "GREATER.TXT");
  EXPECT_TRUE((names[1] == "ALPHA.ZIP" && names[2] == "ZED.COM") ||
              (names[1] == "ZED.COM" && names[2] == "ALPHA.ZIP"));
  EXPECT_EQ(names[3], "AMP.TXT");
}

// What the listings leave out, and names that stand in more than one folder, are counted and
// the first few named with their folders, for the update's summary.
TEST(CaptureListingsTest, CountsWhatWasLeftOutAndNamesInTwoFolders) {
  ProgramInTempDir t;
  for (const char* folder : {"lib", "lib/a", "lib/b", "lib/a/sub"}) mkdir(folder, 0755);
  makeFile("lib/a/BIGGAME.ZIP", 10);
  makeFile("lib/b/biggame.zip", 20);
  makeFile("lib/a/README.long.txt", 1);
  makeFile("lib/b/\xe2\x82\xac.ZIP", 1);  // a euro sign: not in code page 437
  makeFile("lib/b/ONLY.TXT", 1);
  makeFile("lib/a/sub/ONLY.TXT", 1);
  makeFile("lib/a/sub/NEW.TXT", 1);
  mkdir("lib/b/sub", 0755);  // two folders of one name are no shared file name
  symlink("nowhere", "lib/b/DANGLING.LNK");
  mkdir("lib/a/Long Folder", 0755);    // not listed: its files are in no listing
  mkdir("lib/b/Listed Folder", 0755);  // listed itself: nothing is left out
  makeFile("lib/b/Listed Folder/IN.TXT", 1);
  writeFileBytes("DIRLIST", "lib/a\nlib/b\nlib/a/sub\nlib/b/Listed Folder\n");
  t.p.settings.directoryListFileName = "DIRLIST";
  // Type 2 deletes the joined listing before it sorts. The examples of shared names come from a
  // second reading of that file, so this also checks that the reading comes first.
  t.p.settings.memoryType = 2;
  t.p.settings.leftOutFile = "LEFTOUT.TXT";
  captureListings(t.p);
  filterListings(t.p);
  const UpdateCounts& c = t.p.settings.counts;
  // The long README name and the euro sign name. "Long Folder" is not in this count but in
  // foldersNotListed.
  EXPECT_EQ(c.leftOutNames, 2);
  EXPECT_EQ(c.leftOutOthers, 1);
  ASSERT_EQ(c.leftOutOtherExamples.size(), 1u);
  EXPECT_NE(c.leftOutOtherExamples[0].find("/lib/b/DANGLING.LNK"), std::string::npos);
  EXPECT_EQ(c.foldersNotListed, 1);
  ASSERT_EQ(c.folderNotListedExamples.size(), 1u);
  EXPECT_NE(c.folderNotListedExamples[0].find("/lib/a/Long Folder"), std::string::npos);
  // Every left-out path, a line each, as the file system names it.
  EXPECT_EQ(readFileBytes("LEFTOUT.TXT"),
            t.dir.path + "/lib/a/Long Folder\n" + t.dir.path + "/lib/a/README.long.txt\n" +
                t.dir.path + "/lib/b/DANGLING.LNK\n" + t.dir.path + "/lib/b/\xe2\x82\xac.ZIP\n");
  ASSERT_EQ(c.leftOutExamples.size(), 2u);
  EXPECT_NE(c.leftOutExamples[0].find("/lib/a/README.long.txt"), std::string::npos);
  EXPECT_NE(c.leftOutExamples[1].find("/lib/b/\xe2\x82\xac.ZIP"), std::string::npos);
  // BIGGAME.ZIP is in lib/a and lib/b, ONLY.TXT in lib/b and lib/a/sub. The hash is taken of the
  // name as the listing gives it, so BIGGAME.ZIP and biggame.zip must come out of it alike.
  EXPECT_EQ(c.sharedNames, 2);
  ASSERT_EQ(c.sharedNameExamples.size(), 2u);
  // Examples stand in the order in which the joined listing first shows each name: BIGGAME.ZIP
  // turns up in lib/a, ONLY.TXT not before lib/b.
  EXPECT_EQ(c.sharedNameExamples[0].substr(0, 15), "BIGGAME.ZIP in ");
  EXPECT_NE(c.sharedNameExamples[0].find("/lib/a, "), std::string::npos);
  EXPECT_NE(c.sharedNameExamples[0].find("/lib/b"), std::string::npos);
  EXPECT_EQ(c.sharedNameExamples[1].substr(0, 12), "ONLY.TXT in ");
  EXPECT_NE(c.sharedNameExamples[1].find("/lib/a/sub"), std::string::npos);
}

TEST(CaptureListingsTest, ThirtyDirectoriesKeepTheirOrder) {
  ProgramInTempDir t;
  std::string directoryList;
  std::vector<std::string> expected;
  // Directory n holds one file whose name sorts against the list order, so only the
  // piece order can put them right.
  for (int n = 1; n <= 30; ++n) {
    std::string name = "D" + std::to_string(n);
    mkdir(name.c_str(), 0755);
    // Directory 1 holds F99.TXT and directory 30 holds F70.TXT, so an order by name would be
    // exactly the reverse of the one expected.
    std::string file = "F" + std::to_string(100 - n) + ".TXT";
    makeFile(name + "/" + file, static_cast<std::size_t>(n));
    directoryList += name + "\r\n";
    expected.push_back(file);
  }
  writeFileBytes("DIRLIST", directoryList);
  t.p.settings.directoryListFileName = "DIRLIST";
  captureListings(t.p);
  // The memory type stays as ProgramInTempDir sets it; with 2 the listing would be sorted and
  // F70.TXT would come first.
  filterListings(t.p);
  EXPECT_EQ(listedNames(), expected);
  EXPECT_EQ(listDirectory().find(".d34"), std::string::npos) << listDirectory();
}

TEST(CaptureListingsTest, FilterKeepsOnlyDirectoryEntryLines) {
  const std::string joined = crlfLines({
      " Volume in drive C is LIBRARY",
      " Directory of C:\\UTIL",
      "",
      ".            <DIR>     1-01-90  12:00a",
      "..           <DIR>     1-01-90  12:00a",
      "CONSOLE  COM      845   3-17-87  12:00p",
      "   DIRTY    TXT       12   1-01-90  12:00a   ",
      "dirt     txt       12   1-01-90  12:00a",
      "VOLUME   DAT       12   1-01-90  12:00a",
      "FREE     TXT       12   1-01-90  12:00a",
      "NOTFREE  TXT       12   1-01-90  12:00a free",
      "free",
      "ree",
      "A,B",
      "Vol,KEEP",
      "       3 File(s)   1234567 bytes free",
      "\x1a",
      "AFTER    END       12   1-01-90  12:00a",
  });
  // Fields, not lines, are judged: "A,B" gives two entries, and of "Vol,KEEP" only the second
  // stays. Blanks around a field go, as DIRTY shows. The tests heed letter case: VOLUME and FREE
  // pass, while a field ending in "free" is dropped and "ree" is kept. The Ctrl-Z ends the
  // reading, so AFTER is missing although it looks like an entry.
  const std::string kept = crlfLines({
      "CONSOLE  COM      845   3-17-87  12:00p",
      "DIRTY    TXT       12   1-01-90  12:00a",
      "dirt     txt       12   1-01-90  12:00a",
      "VOLUME   DAT       12   1-01-90  12:00a",
      "FREE     TXT       12   1-01-90  12:00a",
      "ree",
      "A",
      "B",
      "KEEP",
  });
  ProgramInTempDir t;
  writeFileBytes("dir2info.txt", joined);
  t.p.settings.memoryType = 1;
  filterListings(t.p);
  EXPECT_EQ(readFileBytes("diruinfo.txt"), kept);
}

TEST(CaptureListingsTest, MemoryTypeTwoAloneSorts) {
  const std::string joined = crlfLines({
      "ZEBRA    TXT       12   1-01-90  12:00a",
      "APPLE    TXT       34   1-01-90  12:00a",
      "MANGO    TXT       56   1-01-90  12:00a",
  });
  // The filter opens diruinfo.txt for appending, so this older line stays in front of the new ones
  // under type 1 and is sorted in between MANGO and ZEBRA under type 2.
  const std::string leftover = crlfLines({"OLDER    TXT       78   1-01-90  12:00a"});
  struct Case {
    std::string name;
    // A float, so that 1.5 can show that a fraction below 2 does not sort.
    float memoryType;
    bool leftoverListing;
    std::string filtered;
    bool joinedKept;
  };
  const Case cases[] = {
      {"type 1 keeps the listing order", 1, false, joined, true},
      {"type 1.5 keeps the listing order", 1.5f, false, joined, true},
      {"type 2 sorts", 2, false,
       crlfLines({"APPLE    TXT       34   1-01-90  12:00a",
                  "MANGO    TXT       56   1-01-90  12:00a",
                  "ZEBRA    TXT       12   1-01-90  12:00a"}),
       false},
      {"a leftover listing is extended", 1, true, leftover + joined, true},
      {"a leftover listing is sorted in", 2, true,
       crlfLines(
           {"APPLE    TXT       34   1-01-90  12:00a", "MANGO    TXT       56   1-01-90  12:00a",
            "OLDER    TXT       78   1-01-90  12:00a", "ZEBRA    TXT       12   1-01-90  12:00a"}),
       false},
  };
  for (const Case& testCase : cases) {
    ProgramInTempDir t;
    writeFileBytes("dir2info.txt", joined);
    if (testCase.leftoverListing) writeFileBytes("diruinfo.txt", leftover);
    t.p.settings.memoryType = testCase.memoryType;
    filterListings(t.p);
    EXPECT_EQ(readFileBytes("diruinfo.txt"), testCase.filtered) << testCase.name;
    EXPECT_EQ(fileExists("dir2info.txt"), testCase.joinedKept) << testCase.name;
    // The sort reads from a renamed copy of the listing, which must be gone afterwards.
    EXPECT_FALSE(fileExists("diruinfo.tmp")) << testCase.name;
  }
}

TEST(CaptureListingsTest, MissingFilesAreFailures) {
  {
    ProgramInTempDir t;
    t.p.settings.directoryListFileName = "DIRLIST";
    try {
      captureListings(t.p);
      // Reached only when nothing was thrown; without it the test would pass in that case.
      ADD_FAILURE() << "missing directory list";
    } catch (const Failure& failure) {
      EXPECT_EQ(failure.message, "File not found");
      // The step is named before the list is opened, so it already stands when the opening fails.
      EXPECT_EQ(t.p.step, "while listing the directories");
    }
  }
}

// A list that names no folder makes no piece, so no joined listing: the batch still runs
// its two last lines, and the capture then says what is wrong with the list, by the name
// the dialogue took, instead of the filter missing a work file.
TEST(CaptureListingsTest, AListOfNoFolderIsAFailure) {
  struct Case {
    std::string name, listName, directoryList;
  };
  // The last list is three blank lines, ended by CR LF, LF and CR. One case has another list name,
  // to show that the message takes it from the settings.
  const Case cases[] = {
      {"empty list", "DIRLIST", ""},
      {"only an end-of-file mark", "DIRS.TXT", "\x1a"},
      {"only blank lines", "DIRLIST", "\r\n\n\r"},
  };
  for (const Case& testCase : cases) {
    ProgramInTempDir t;
    spyOnBatchFile(t.p, t.dir);
    writeFileBytes(testCase.listName, testCase.directoryList);
    t.p.settings.directoryListFileName = testCase.listName;
    // Counting uses the same channel on which the capture then reads the list, so it must have
    // closed it again.
    EXPECT_EQ(countListedFolders(t.p, testCase.listName), 0) << testCase.name;
    std::string message;
    try {
      captureListings(t.p);
    } catch (const Failure& failure) {
      message = failure.message;
    }
    EXPECT_EQ(message, testCase.listName + " names no folder") << testCase.name;
    EXPECT_EQ(t.p.step, "while listing the directories") << testCase.name;
    EXPECT_EQ(seenBatchFile(t.dir), crlfLines({"copy *.d34 dir2info.txt>NULL", "del *.d34>NULL"}))
        << testCase.name;
    EXPECT_FALSE(fileExists("updir347.bat")) << testCase.name;
    removeSpy(t.dir);
  }
  // A line of blanks is a folder's name (one that is not there, the listing says).
  ProgramInTempDir t;
  writeFileBytes("DIRLIST", " \r\n");
  EXPECT_EQ(countListedFolders(t.p, "DIRLIST"), 1);
}

// A listed folder that cannot be looked at is no missing folder: a path longer than the
// system allows is a failure naming it, not a folder whose files are all gone.
TEST(CaptureListingsTest, APathTooLongIsAFailure) {
  ProgramInTempDir t;
  // Longer than Linux allows for a single name (255 bytes) and for a whole path (4096).
  const std::string longPath = std::string(5000, 'a');
  writeFileBytes("DIRLIST", longPath + "\r\n");
  t.p.settings.directoryListFileName = "DIRLIST";
  try {
    captureListings(t.p);
    ADD_FAILURE() << "no failure";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.message, "Bad file name");
    // The path is carried apart from the message, as the list spells it.
    EXPECT_EQ(failure.file, longPath);
  }
}

// A folder a warning names is shown as the file system names it, a code page 437 one as its
// characters, a control byte as "?".
TEST(CaptureListingsTest, AFolderIsShownAsItIsOnTheFileSystem) {
  // The first name is valid UTF-8 and stays as it is. In the second, 0x90 cannot begin a UTF-8
  // character, so the whole name is read as code page 437. The third is plain ASCII, so it counts
  // as UTF-8 and only its control byte is replaced.
  EXPECT_EQ(shownFolder("/lib/M\xc3\xbcller (gone)"), "/lib/M\xc3\xbcller (gone)");
  EXPECT_EQ(shownFolder("/lib/LIBR\x90"), "/lib/LIBR\xc3\x89");
  EXPECT_EQ(shownFolder("B\x1a"), "B?");
}

// One folder named twice, in any spelling or through a link, is listed once; the list's
// blank lines are counted.
TEST(CaptureListingsTest, AFolderNamedTwiceIsListedOnce) {
  ProgramInTempDir t;
  spyOnBatchFile(t.p, t.dir);
  std::filesystem::create_directories("lib/A");
  std::filesystem::create_directory_symlink("lib/A", "link");
  // Eight lines: two are blank, two name a folder for the first time, and four are repeats, namely
  // lib/A/, LIB\a, link and the second gone. A folder that does not exist is therefore matched
  // too, and gone gets piece C because repeats take no number.
  writeFileBytes("DIRLIST", "lib/A\r\n\r\nlib/A/\r\nLIB\\a\r\nlink\r\n\r\ngone\r\ngone\r\n");
  t.p.settings.directoryListFileName = "DIRLIST";
  captureListings(t.p);
  EXPECT_EQ(seenBatchFile(t.dir), crlfLines({"dir lib/A>B.d34", "dir gone>C.d34",
                                             "copy *.d34 dir2info.txt>NULL", "del *.d34>NULL"}));
  EXPECT_EQ(t.p.settings.counts.blankListLines, 2);
  EXPECT_EQ(t.p.settings.counts.repeatedFolders, 4);
  removeSpy(t.dir);
}

}  // namespace
