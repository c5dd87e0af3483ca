/*
 * Runs the extra-file search on a small master and a ready-made disk listing and compares the
 * lines added to the new file. The listing is written straight to diruinfo.txt, so no folder is
 * captured first. The search turns the master into a name list, splits that into buckets and looks
 * up each listed file there; what is not found gets an added line. None of the tests turns on
 * describeAddedFiles, so the placeholder description is expected throughout.
 */
#include "update/extra_files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "base/failure.h"
#include "shell/files.h"
#include "tests/support/test_program.h"

namespace {

// The text must not be longer than the width: the difference is unsigned and would wrap to a huge
// count.
std::string padLeft(const std::string& text, std::size_t width) {
  return std::string(width - text.size(), ' ') + text;
}

// A directory-entry line as the listing filter keeps it: base, blank, extension, and the
// size ending in column 21, then date and time.
std::string listing(const std::string& base, const std::string& extension,
                    const std::string& size) {
  // Base, blank and extension take 8 + 1 + 3 = 12 columns, and the size is right-aligned in the
  // next 9, which ends it in column 21. An empty extension still takes its three blanks.
  return padRight(base, 8) + " " + padRight(extension, 3) + padLeft(size, 9) + "   1-12-90  12:00p";
}

// An added line: key, the 8-character size text of the listing, today's date and the
// placeholder description made C - 1 long, then the code.
std::string added(const std::string& name, const std::string& size, int column,
                  const std::string& code = "UPL") {
  // The name fills columns 1 to 13, the size ends in column 20 with a blank behind it, the date
  // ends in column 31 and the placeholder in column 58. For column 77 the padding then runs to 76
  // and the code follows. A column inside the line, such as 20, cuts it, so that case spells out
  // its expected text.
  std::string line =
      padRight(name, 13) + padLeft(size, 7) + " " + "  12-20-26" + "  <description unavailable>";
  return padRight(line, column - 1) + code;
}

// The catalogued size is 409 while the cases list this file with 482, so a match can only come
// from the name.
const std::string editorLine =
    "EDITOR3.ZIP       409  01-12-90  Small text editor with macros              UPL";

// The defaults are index type 1, no sorting and the code in column 77; a case names only the
// values it changes, in the order of the fields.
struct ExtraCase {
  const char* name;
  std::vector<std::string> master;
  std::vector<std::string> listed;
  std::optional<std::string> newFile;  // nullopt: nothing is added, the file is not made
  float indexType = 1;
  float memoryType = 1;
  int column = 77;
  std::string code = "UPL";
  // Empty means that no new file exists before the search.
  std::string newFileBefore{};
};

void prepare(Program& p, const ExtraCase& testCase) {
  p.settings.masterFileName = "MASTER.DIR";
  p.settings.newFileName = "MASTER.NEW";
  p.settings.indexType = testCase.indexType;
  p.settings.memoryType = testCase.memoryType;
  // The search adds 1 to the offset to get the column of the code, so column 77 is stored as 76.
  p.settings.categoryOffset = static_cast<float>(testCase.column - 1);
  p.settings.categoryCode = testCase.code;
}

TEST(ExtraFiles, AddsEveryListedFileTheMasterLacks) {
  // The expected lines follow from the order of the search. A folder line is skipped before any
  // lookup, so "SUB DIR" as a folder adds nothing but as a file of 7 bytes does. Buckets are built
  // from the master alone and added lines never enter them, which is why X.ZIP, listed twice, is
  // added twice. A file without extension is looked up as "README.", so a catalogued "README" does
  // not match it.
  const ExtraCase cases[] = {
      {"an empty listing adds nothing", {editorLine}, {}, std::nullopt},
      {"a master without entry lines gets every listed file, in listing order",
       {"Nothing catalogued yet.", "."},
       {listing("GAMES4", "ZIP", "112"), listing("CONSOLE", "COM", "845")},
       dosLines({"GAMES4.ZIP       112   12-20-26  <description unavailable>                  UPL",
                 added("CONSOLE.COM", "845", 77)})},
      {"a catalogued file is not added whatever its size",
       {editorLine},
       {listing("EDITOR3", "ZIP", "482"), listing("NEW", "ZIP", "5")},
       dosLines({added("NEW.ZIP", "5", 77)})},
      {"the same file in two directories is added twice",
       {editorLine},
       {listing("X", "ZIP", "1"), listing("EDITOR3", "ZIP", "482"), listing("X", "ZIP", "1")},
       dosLines({added("X.ZIP", "1", 77), added("X.ZIP", "1", 77)})},
      {"a short catalogued name matches",
       {"A.ZIP               7  01-01-90  One letter"},
       {listing("A", "ZIP", "7"), listing("B", "ZIP", "8")},
       dosLines({added("B.ZIP", "8", 77)})},
      {"a name in small letters matches its file",
       {"editor3.zip       409", "Zap.Com"},
       {listing("EDITOR3", "ZIP", "482"), listing("ZAP", "COM", "10")},
       std::nullopt},
      {"a subdirectory is no file to add",
       {editorLine},
       {"GAMES         <DIR>    3-17-87  12:00p", listing("EDITOR3", "ZIP", "482"),
        "SUB      DIR  <DIR>    3-17-87  12:00p", listing("SUB", "DIR", "7")},
       dosLines({added("SUB.DIR", "7", 77)})},
      {"a catalogued subdirectory is not added either",
       {"GAMES.       <DIR>     3-17-87"},
       {"GAMES         <DIR>    3-17-87  12:00p"},
       std::nullopt},
      {"a name without its point does not match a file without extension",
       {"README              1"},
       {listing("README", "", "234")},
       dosLines({added("README.", "234", 77)})},
      {"a name with its point matches a file without extension",
       {"README.             1"},
       {listing("README", "", "234")},
       std::nullopt},
      {"a name field with leading blanks still matches",
       {" EDITOR3.ZIP     409  01-12-90"},
       {listing("EDITOR3", "ZIP", "482")},
       std::nullopt},
      {"a description line is no entry",
       {"EDITOR3.ZIP is the editor we like best."},
       {listing("EDITOR3", "ZIP", "482")},
       dosLines({added("EDITOR3.ZIP", "482", 77)})},
      {"a heading line is looked for like a name",
       {"=========================", editorLine},
       {listing("EDITOR3", "ZIP", "482"), listing("ZAP", "COM", "10")},
       dosLines({added("ZAP.COM", "10", 77)})},
      {"column 20 keeps key and six characters of the size",
       {},
       {listing("GAMES4", "ZIP", "112")},
       dosLines({"GAMES4.ZIP       11UPL"}),
       1,
       1,
       20},
      {"column 150 pads the description",
       {},
       {listing("GAMES4", "ZIP", "112")},
       dosLines({added("GAMES4.ZIP", "112", 150, "NEW")}),
       1,
       1,
       150,
       "NEW"},
      {"index type 2 finds the same entries",
       {editorLine, "EDLIN.EXE          22"},
       {listing("EDLIN", "EXE", "22"), listing("EDITOR3", "ZIP", "482"),
        listing("EDIT", "COM", "3")},
       dosLines({added("EDIT.COM", "3", 77)}),
       2},
      {"memory type 2 sorts the name list and finds the same entries",
       {"ZAP.COM            10", editorLine, "EDLIN.EXE          22"},
       {listing("EDLIN", "EXE", "22"), listing("EDITOR3", "ZIP", "482"),
        listing("EDIT", "COM", "3"), listing("ZAP", "COM", "10")},
       dosLines({added("EDIT.COM", "3", 77)}),
       2,
       2},
      {"added lines go behind what the new file holds",
       {editorLine},
       {listing("NEW", "ZIP", "5")},
       dosLines({"MERGED LINE", added("NEW.ZIP", "5", 77)}),
       1,
       1,
       77,
       "UPL",
       dosLines({"MERGED LINE"})},
  };
  for (const ExtraCase& testCase : cases) {
    ProgramInTempDir t;
    writeFileBytes("MASTER.DIR", dosLines(testCase.master));
    writeFileBytes("diruinfo.txt", dosLines(testCase.listed));
    // The file is made only when the case has content for it; otherwise its existence afterwards
    // would say nothing about whether a line was added.
    if (!testCase.newFileBefore.empty()) writeFileBytes("MASTER.NEW", testCase.newFileBefore);
    prepare(t.p, testCase);
    searchExtraFiles(t.p);
    EXPECT_EQ(t.p.step, "while searching the hard drive for extra files") << testCase.name;
    // The search returns at the end of the listing with that channel still open.
    closeAll(t.p);
    EXPECT_EQ(readFileBytes("MASTER.DIR"), dosLines(testCase.master)) << testCase.name;
    EXPECT_EQ(fileExists("MASTER.NEW"), testCase.newFile.has_value()) << testCase.name;
    if (testCase.newFile) {
      EXPECT_EQ(readFileBytes("MASTER.NEW"), *testCase.newFile) << testCase.name;
    }
    // The search points the listing name at the name list, because the buckets are built from
    // whatever that setting names.
    EXPECT_EQ(t.p.settings.listingFileName, "dir3info.txt") << testCase.name;
  }
}

TEST(ExtraFiles, TheNameListHoldsTheNameFieldsOfTheEntryLines) {
  struct NameListCase {
    const char* name;
    float memoryType;
    std::string nameList;
  };
  // The name field is the first 13 characters or the whole line if shorter: "ZAP.COM   1" has 11
  // and keeps its size digit, while " BLANK.ZIP   12" loses the "12". "Text between." is a
  // description line and is dropped, but the empty line stays as an empty name.
  const std::vector<std::string> master = {editorLine, "Text between.",  "", "ZAP.COM   1",
                                           "A",        " BLANK.ZIP   12"};
  // Only exactly 2 sorts, which 1.5 proves. In the sorted list the empty name comes first, then
  // the one with a leading blank, then the letters.
  const NameListCase cases[] = {
      {"memory type 1 keeps the master's order", 1,
       dosLines({"EDITOR3.ZIP  ", "", "ZAP.COM   1", "A", " BLANK.ZIP   "})},
      {"memory type 1.5 does not sort", 1.5f,
       dosLines({"EDITOR3.ZIP  ", "", "ZAP.COM   1", "A", " BLANK.ZIP   "})},
      {"memory type 2 sorts", 2,
       dosLines({"", " BLANK.ZIP   ", "A", "EDITOR3.ZIP  ", "ZAP.COM   1"})},
  };
  for (const NameListCase& testCase : cases) {
    ProgramInTempDir t;
    writeFileBytes("MASTER.DIR", dosLines(master));
    // The name list is opened for appending, so without the delete before it this line would stay
    // in front of the new names.
    writeFileBytes("dir3info.txt", "LEFT OVER FROM AN EARLIER RUN\r\n");
    t.p.settings.masterFileName = "MASTER.DIR";
    t.p.settings.memoryType = testCase.memoryType;
    writeNameList(t.p);
    EXPECT_EQ(readFileBytes("dir3info.txt"), testCase.nameList) << testCase.name;
    // The sort's intermediate file must not outlive the sort.
    EXPECT_FALSE(fileExists("dir3info.tmp")) << testCase.name;
    for (int channel = 1; channel <= channelCount; ++channel)
      EXPECT_EQ(t.p.channels[channel].mode, FileMode::closed) << testCase.name << " " << channel;
    EXPECT_EQ(screenRowTrimmed(t.p, 10), "          (Searching Hard Drive)") << testCase.name;
    EXPECT_EQ(cellAt(t.p.screen, 10, 11).fg, 11) << testCase.name;
  }
}

TEST(ExtraFiles, ShowsTheLastLookupAndTheLastFileAdded) {
  ProgramInTempDir t;
  // Both names start with E and share the bucket FETQEX.TMP. No name starts with Z, so looking up
  // ZAP.COM reads no record and leaves rows 8 and 10 showing EDITOR3.ZIP, although ZAP.COM was
  // searched for last.
  writeFileBytes("MASTER.DIR", dosLines({editorLine, "EXTRA.TXT          12"}));
  writeFileBytes("diruinfo.txt",
                 dosLines({listing("EDITOR3", "ZIP", "482"), listing("ZAP", "COM", "10")}));
  ExtraCase settings{"screen", {}, {}, std::nullopt};
  prepare(t.p, settings);
  searchExtraFiles(t.p);
  closeAll(t.p);
  EXPECT_EQ(screenRowTrimmed(t.p, 2), "                  Sorting through files on Hard Drive");
  EXPECT_EQ(screenRowTrimmed(t.p, 8), "Searching for:   EDITOR3.ZIP");
  EXPECT_EQ(screenRowTrimmed(t.p, 10), "Searching Index File:   FETQEX.TMP");
  EXPECT_EQ(screenRowTrimmed(t.p, 14), "Last file added to list:   ZAP.COM");
  struct CellExpectation {
    int row, column, fg, bg;
  };
  // Each row has a label in one colour and a highlighted value. On row 14 the label takes 27
  // columns and the highlight runs from 28 to 40, 13 columns, so the blanks that pad ZAP.COM are
  // highlighted too. Rows 8 and 10 highlight two columns more than the 13-character key and the
  // 10-character bucket name.
  const CellExpectation cells[] = {
      {2, 19, 13, 0}, {8, 1, 5, 0},   {8, 18, 0, 5},  {8, 32, 0, 5},  {10, 1, 10, 0},
      {10, 25, 0, 2}, {10, 36, 0, 2}, {14, 1, 12, 0}, {14, 28, 0, 4}, {14, 40, 0, 4},
  };
  // The highlight ends with the value.
  EXPECT_EQ(cellAt(t.p.screen, 8, 33).bg, 0);
  EXPECT_EQ(cellAt(t.p.screen, 10, 37).bg, 0);
  EXPECT_EQ(cellAt(t.p.screen, 14, 41).bg, 0);
  for (const CellExpectation& cell : cells) {
    EXPECT_EQ(cellAt(t.p.screen, cell.row, cell.column).fg, cell.fg)
        << "row " << cell.row << " column " << cell.column;
    EXPECT_EQ(cellAt(t.p.screen, cell.row, cell.column).bg, cell.bg)
        << "row " << cell.row << " column " << cell.column;
  }
}

TEST(ExtraFiles, ANewFileThatCannotBeWrittenEndsTheSearch) {
  ProgramInTempDir t;
  writeFileBytes("MASTER.DIR", dosLines({editorLine}));
  // The first listed file is catalogued, so the new file is first opened for ZAP.COM, after the
  // buckets have been built and read.
  writeFileBytes("diruinfo.txt",
                 dosLines({listing("EDITOR3", "ZIP", "482"), listing("ZAP", "COM", "10")}));
  // A new file that is a link to a device is refused before anything is written.
  ASSERT_EQ(symlink("/dev/full", "MASTER.NEW"), 0);
  ExtraCase settings{"full disk", {}, {}, std::nullopt};
  prepare(t.p, settings);
  try {
    searchExtraFiles(t.p);
    // Reached only when the search returns without a failure.
    ADD_FAILURE() << "the search wrote to a full disk";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.message, "Not written through a symbolic link");
    EXPECT_EQ(t.p.step, "while searching the hard drive for extra files");
  }
  // The failure leaves the search's channels open, so they are closed before the master is
  // compared.
  closeAll(t.p);
  EXPECT_EQ(readFileBytes("MASTER.DIR"), dosLines({editorLine}));
}

}  // namespace
