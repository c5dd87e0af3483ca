/*
 * Runs mergeMasterDirectory on small master directories and bucket files written into a temporary
 * folder, then compares the bytes of the new file and of "fnfound.lst" with the expected ones. The
 * helpers at the top build entry lines, bucket records and marker lines column by column, so a
 * case states its input and its result in the same terms. Each test follows one order: write the
 * files, call prepare, merge, close the channels, and read the results back. Further tests check
 * the counts, a second run over the same files, the progress screen, and the failures and
 * Ctrl-Break that end a merge early.
 */
#include "update/merge_master.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/failure.h"
#include "shell/files.h"
#include "tests/support/test_program.h"

namespace {

// The two leading blanks belong to the text: they separate it from the date before it. With the
// cut at 79 characters, six of the closing asterisks remain, as the ZAP.COM case spells out in
// full.
const std::string markerText =
    "  /***** was not found on the hard drive. ***********************************";

// Already holds its own line ends, so expected lists put it as it is in front of the dosLines of
// the keys.
const std::string notFoundHeader =
    "If these files had an extended description in the Master Dir\r\n"
    "they will still be in the new list and will need to be deleted.\r\n"
    "Just use a text editor to search for '*****' and if the description\r\n"
    "seems out of place delete it.  The deleted files will be marked\r\n"
    "in the New Directory list with '*****'.\r\n"
    "**************************************************************\r\n";

// An entry line: the name field, the size right-aligned in columns 14 to 21, the tail.
std::string entry(const std::string& name, const std::string& size, const std::string& tail) {
  // The size may have at most 8 characters. A longer one would make 8 - size.size() wrap round to
  // a huge unsigned count, and building the blanks would throw. With "409" there are 5 blanks, so
  // the digits stand in columns 19 to 21.
  return padRight(name, 13) + std::string(8 - size.size(), ' ') + size + tail;
}

// A bucket record as the bucket builder writes it from a directory listing.
std::string record(const std::string& name, const std::string& sizeText) {
  // The size goes in exactly as given, blanks included, because a bucket's size field ends in a
  // blank, as in "    482 ", while an entry line's size ends in its last digit.
  return padRight(name, 13) + "," + sizeText + "\r\n";
}

// A marker line: name and size field as given, the fixed date, the marker text, cut at C + 2.
std::string marker(const std::string& nameAndSize, int column) {
  // With column 77 the line is cut to 79 characters. The name and size take 21 and the date with
  // its two blanks 10, which leaves 48 for the marker text. A limit beyond the end of the line
  // cuts nothing, since substr stops at the end.
  return (nameAndSize + "  07-04-90" + markerText).substr(0, column + 2);
}

// Its 79 characters end with the category code in columns 77 to 79, which fits the default column
// of 77 in the cases.
const std::string editorLine =
    "EDITOR3.ZIP       409  01-12-90  Small text editor with macros              UPL";
// Differs from editorLine in the size alone: date, description and category code must come through
// the merge unchanged.
const std::string editorRebuilt =
    "EDITOR3.ZIP       482  01-12-90  Small text editor with macros              UPL";
// The digits end one place before the end of the 8-character field, yet editorRebuilt has them
// ending in column 21. A merge that copied the field without aligning it again would therefore
// fail the cases that use this record.
const std::string editorBucket = record("EDITOR3.ZIP", "    482 ");

// One run of the merge: the files it starts from and the exact bytes it must leave. The last two
// fields have defaults, so a case names them only when it needs another index type or column.
struct MergeCase {
  const char* name;
  std::vector<std::string> master;
  std::vector<std::pair<std::string, std::string>> buckets;
  std::optional<std::string> newFile;   // nullopt: the file is not made
  std::optional<std::string> notFound;  // nullopt: "fnfound.lst" is not made
  // Type 1 takes the bucket name from the first letter of the key, so EDITOR3.ZIP is looked up in
  // FETQEX.TMP. Type 2 takes two letters and looks in FEDTQEX.TMP.
  float indexType = 1;
  // Counted from 1, as it is typed in the update dialogue; prepare turns it into the stored
  // offset.
  int column = 77;
};

// Stands in for the answers of the update dialogue. Clearing notFoundHeaderWritten makes the next
// missing file write the header again, so it has to be called before each run, not once for each
// test. The counts are not reset here.
void prepare(Program& p, float indexType, int column) {
  p.settings.masterFileName = "MASTER.DIR";
  p.settings.newFileName = "MASTER.NEW";
  p.settings.indexType = indexType;
  // The setting holds the column less one, just as askSettings stores it. Without the subtraction
  // the marker lines would come out one character longer than marker() builds them.
  p.settings.categoryOffset = static_cast<float>(column - 1);
  p.settings.notFoundHeaderWritten = false;
}

// Covers how a line is classed, looked up and written. A line whose last character is a point is a
// description and is copied whole; any other line, even an empty one or a heading, is taken as an
// entry and looked up.
TEST(MergeMaster, WritesOneLinePerMasterLine) {
  // Longer than a rebuilt line can hold: after the 21 characters of name and size, 190 of these
  // 300 remain, which makes 211.
  const std::string longTail(300, 'x');
  // The closing point makes this a description line, so all 251 characters must survive where an
  // entry line would be cut.
  const std::string longDescription = std::string(250, 'd') + ".";
  // The name is stored with its point. The key "README" padded to 13 characters differs from
  // "README." padded, so the same bucket gives one miss and one hit.
  const std::string readmeBucket = record("README.", "    234 ") + record("RUN.EXE", "   1000 ");
  // The key is the first 13 characters of a line and is not padded, while bucket names are. That
  // is why "A.ZIP" alone misses a record of the same name, and why "fnfound.lst" shows it without
  // trailing blanks. In a marker line only the size field is filled up to 8 characters: the 15
  // characters of "GONE.ZIP     12" grow to 21, but an empty line gives just 8 blanks before the
  // date.
  const MergeCase cases[] = {
      {"an empty master directory writes nothing",
       {},
       {{"FETQEX.TMP", editorBucket}},
       std::nullopt,
       std::nullopt},
      {"description lines are copied and look nothing up",
       {".", "Utilities for the text screen.", "More to come..."},
       {},
       dosLines({".", "Utilities for the text screen.", "More to come..."}),
       std::nullopt},
      {"an entry line gets the size of its file",
       {editorLine},
       {{"FETQEX.TMP", editorBucket}},
       dosLines({editorRebuilt}),
       std::nullopt},
      {"index type 2 looks in the two-letter bucket",
       {editorLine},
       {{"FETQEX.TMP", record("EDITOR3.ZIP", "      1 ")}, {"FEDTQEX.TMP", editorBucket}},
       dosLines({editorRebuilt}),
       std::nullopt,
       2},
      {"the first record of a name wins",
       {editorLine},
       {{"FETQEX.TMP",
         record("EXTRA.TXT", "     12 ") + editorBucket + record("EDITOR3.ZIP", "   9999 ")}},
       dosLines({editorRebuilt}),
       std::nullopt},
      {"two entries of one name are each rebuilt",
       {editorLine, "Second copy.", editorLine},
       {{"FETQEX.TMP", editorBucket}},
       dosLines({editorRebuilt, "Second copy.", editorRebuilt}),
       std::nullopt},
      {"a line ending in a blank after the point is an entry",
       {"EDITOR3.ZIP       409  Old. "},
       {{"FETQEX.TMP", editorBucket}},
       dosLines({"EDITOR3.ZIP       482  Old. "}),
       std::nullopt},
      {"a missing file becomes a marker line that keeps its old size",
       {"GONE.ZIP         1234  03-03-89  Vanished                               UPL"},
       {{"FGTQEX.TMP", record("GAME.ZIP", "     77 ")}},
       dosLines({marker("GONE.ZIP         1234", 77)}),
       notFoundHeader + dosLines({"GONE.ZIP     "})},
      {"a missing bucket means not found",
       {entry("ZAP.COM", "10", "  03-03-89  Zapper")},
       {{"FETQEX.TMP", editorBucket}},
       dosLines(
           {"ZAP.COM            10  07-04-90  /***** was not found on the hard drive. ******"}),
       notFoundHeader + dosLines({"ZAP.COM      "})},
      {"an empty line is looked up and not found",
       {""},
       {{"FETQEX.TMP", editorBucket}},
       dosLines({marker("        ", 77)}),
       notFoundHeader + dosLines({""})},
      {"a heading line is looked up like a name",
       {"=========================", editorLine},
       {{"FETQEX.TMP", editorBucket}},
       dosLines({marker(std::string(21, '='), 77), editorRebuilt}),
       notFoundHeader + dosLines({std::string(13, '=')})},
      {"names in small letters are found and keep their letters",
       {"editor3.zip       409  01-12-90  Small text editor", "Editor3.Zip  409"},
       {{"FETQEX.TMP", editorBucket}},
       dosLines({"editor3.zip       482  01-12-90  Small text editor", "Editor3.Zip       482"}),
       std::nullopt},
      {"names in small letters look in the two-letter bucket of capitals",
       {"editor3.zip       409  01-12-90  Small text editor"},
       {{"FEDTQEX.TMP", editorBucket}},
       dosLines({"editor3.zip       482  01-12-90  Small text editor"}),
       std::nullopt,
       2},
      {"a missing name in small letters is listed as written",
       {"gone.zip         1234  03-03-89"},
       {{"FGTQEX.TMP", record("GAME.ZIP", "     77 ")}},
       dosLines({marker("gone.zip         1234", 77)}),
       notFoundHeader + dosLines({"gone.zip     "})},
      {"a name without its point is not found, with it it is",
       {entry("README", "100", "  Read me first"), entry("README.", "100", "  Read me first")},
       {{"FRTQEX.TMP", readmeBucket}},
       dosLines(
           {marker(entry("README", "100", ""), 77), entry("README.", "234", "  Read me first")}),
       notFoundHeader + dosLines({"README       "})},
      {"a short name is found like any other",
       {entry("A.ZIP", "7", "  01-01-90  One letter")},
       {{"FATQEX.TMP", record("A.ZIP", "   5000 ")}},
       dosLines({entry("A.ZIP", "5000", "  01-01-90  One letter")}),
       std::nullopt},
      {"a line shorter than 13 characters is never found",
       {"A.ZIP"},
       {{"FATQEX.TMP", record("A.ZIP", "   5000 ")}},
       dosLines({marker("A.ZIP        ", 77)}),
       notFoundHeader + dosLines({"A.ZIP"})},
      {"a found line of 13 to 21 characters gives key and size only",
       {"A.ZIP           12", "A.ZIP        "},
       {{"FATQEX.TMP", record("A.ZIP", "   5000 ")}},
       dosLines({entry("A.ZIP", "5000", ""), entry("A.ZIP", "5000", "")}),
       std::nullopt},
      {"a not-found line of 14 to 20 characters pads its size field",
       {"GONE.ZIP     12"},
       {},
       dosLines({marker("GONE.ZIP     12      ", 77)}),
       notFoundHeader + dosLines({"GONE.ZIP     "})},
      {"a name field with leading blanks is not found",
       {" EDITOR3.ZIP     409  01-12-90"},
       {{"FETQEX.TMP", editorBucket}, {"F TQEX.TMP", editorBucket}},
       dosLines({marker(" EDITOR3.ZIP     409 ", 77)}),
       notFoundHeader + dosLines({" EDITOR3.ZIP "})},
      {"a rebuilt line keeps 211 characters, a description line all",
       {"EDITOR3.ZIP       409" + longTail, longDescription},
       {{"FETQEX.TMP", editorBucket}},
       dosLines({"EDITOR3.ZIP       482" + std::string(190, 'x'), longDescription}),
       std::nullopt},
      {"a bucket with a Ctrl-Z ends there",
       {editorLine},
       {{"FETQEX.TMP", "\x1a" + editorBucket}},
       dosLines({marker("EDITOR3.ZIP       409", 77)}),
       notFoundHeader + dosLines({"EDITOR3.ZIP  "})},
      {"column 20 cuts the marker line to 22 characters",
       {"GONE.ZIP         1234  03-03-89"},
       {},
       dosLines({"GONE.ZIP         1234 "}),
       notFoundHeader + dosLines({"GONE.ZIP     "}),
       1,
       20},
      {"column 150 keeps the whole marker line",
       {"GONE.ZIP         1234  03-03-89"},
       {},
       dosLines({"GONE.ZIP         1234  07-04-90" + markerText}),
       notFoundHeader + dosLines({"GONE.ZIP     "}),
       1,
       150},
      {"the header comes once, before the first key",
       {"Files of disk one.", "GONE.ZIP         1234", editorLine, entry("LOST.ARC", "9", "")},
       {{"FETQEX.TMP", editorBucket}},
       dosLines({"Files of disk one.", marker("GONE.ZIP         1234", 77), editorRebuilt,
                 marker(entry("LOST.ARC", "9", ""), 77)}),
       notFoundHeader + dosLines({"GONE.ZIP     ", "LOST.ARC     "})},
  };
  for (const MergeCase& testCase : cases) {
    // Every case gets a new folder and program. Both output files are appended to, so leftovers of
    // one case would show up in the next.
    ProgramInTempDir t;
    std::string master;
    for (const std::string& line : testCase.master) master += line + "\r\n";
    writeFileBytes("MASTER.DIR", master);
    for (const auto& [file, content] : testCase.buckets) writeFileBytes(file, content);
    prepare(t.p, testCase.indexType, testCase.column);
    mergeMasterDirectory(t.p);
    EXPECT_EQ(t.p.step, "while merging the master directory") << testCase.name;
    // The merge returns with this channel still open; closing is left to the caller, and runUpdate
    // likewise calls closeAll right after the merge.
    EXPECT_EQ(t.p.channels[1].mode, FileMode::reading) << testCase.name;
    closeAll(t.p);
    EXPECT_EQ(readFileBytes("MASTER.DIR"), master) << testCase.name;
    // An empty master directory must leave no new file at all, not an empty one, so existence is
    // checked apart from the content.
    EXPECT_EQ(fileExists("MASTER.NEW"), testCase.newFile.has_value()) << testCase.name;
    if (testCase.newFile) {
      EXPECT_EQ(readFileBytes("MASTER.NEW"), *testCase.newFile) << testCase.name;
    }
    EXPECT_EQ(fileExists("fnfound.lst"), testCase.notFound.has_value()) << testCase.name;
    if (testCase.notFound) {
      EXPECT_EQ(readFileBytes("fnfound.lst"), *testCase.notFound) << testCase.name;
    }
  }
}

// A size is changed when its value is: an added line's size ends a column earlier than a
// rebuilt one, and rebuilding it moves it without changing it.
TEST(MergeMaster, CountsSizesChangedByValue) {
  // The values are compared without the blanks around them. "    482 " from the bucket equals a
  // 482 ending in column 20 or 21, and a K at the end is part of the value.
  const struct {
    const char* name;
    std::string line;
    std::string bucketSize;
    // Counts for a line that is found; a line too short to be found is expected to give 0 whatever
    // stands here.
    long changed;
  } cases[] = {
      {"the same size in the same columns", entry("EDITOR3.ZIP", "482", ""), "    482 ", 0},
      {"an added line's size a column to the left", "EDITOR3.ZIP      482  12-21-26", "    482 ",
       0},
      {"a grown file", entry("EDITOR3.ZIP", "409", ""), "    482 ", 1},
      {"a size in kilobytes that stays", entry("EDITOR3.ZIP", "97657K", ""), " 97657K ", 0},
      {"no size at all before", "EDITOR3.ZIP", "    482 ", 1},
  };
  for (const auto& testCase : cases) {
    ProgramInTempDir t;
    writeFileBytes("MASTER.DIR", dosLines({testCase.line}));
    writeFileBytes("FETQEX.TMP", record("EDITOR3.ZIP", testCase.bucketSize));
    prepare(t.p, 1, 77);
    mergeMasterDirectory(t.p);
    closeAll(t.p);
    // EDITOR3.ZIP alone has 11 characters, so its key cannot match the padded name in the bucket.
    // Neither count may move then, although the bucket holds a size for that name.
    EXPECT_EQ(t.p.settings.counts.found, testCase.line.size() >= 13 ? 1 : 0) << testCase.name;
    EXPECT_EQ(t.p.settings.counts.sizesChanged, testCase.line.size() >= 13 ? testCase.changed : 0)
        << testCase.name;
  }
}

// Both files are only appended to: a second run goes behind the first, with its own header.
TEST(MergeMaster, ASecondRunAppendsBehindTheFirst) {
  ProgramInTempDir t;
  writeFileBytes("MASTER.DIR", dosLines({editorLine, "GONE.ZIP         1234"}));
  writeFileBytes("FETQEX.TMP", editorBucket);
  // The Ctrl-Z at the end must disappear: the first appended line takes its place, directly behind
  // the earlier text. If it stayed, a reader that stops at Ctrl-Z would not see the new lines.
  writeFileBytes("MASTER.NEW", "EARLIER CONTENT\r\n\x1a");
  const std::string oneRun = dosLines({editorRebuilt, marker("GONE.ZIP         1234", 77)});
  for (int run = 1; run <= 2; ++run) {
    // Clears the header flag again, which is why the expected list holds the header twice.
    prepare(t.p, 1, 77);
    mergeMasterDirectory(t.p);
    closeAll(t.p);
  }
  EXPECT_EQ(readFileBytes("MASTER.NEW"), "EARLIER CONTENT\r\n" + oneRun + oneRun);
  EXPECT_EQ(readFileBytes("fnfound.lst"), notFoundHeader + dosLines({"GONE.ZIP     "}) +
                                              notFoundHeader + dosLines({"GONE.ZIP     "}));
}

// Rows and columns count from 1, as on the 80-column screen; fg and bg are colour numbers.
struct CellExpectation {
  int row, column;
  int fg, bg;
};

// Uses EXPECT rather than ASSERT, so one run reports each wrong cell with its place.
void expectCells(const Program& p, const char* name, const std::vector<CellExpectation>& cells) {
  for (const CellExpectation& cell : cells) {
    EXPECT_EQ(cellAt(p.screen, cell.row, cell.column).fg, cell.fg)
        << name << " row " << cell.row << " column " << cell.column;
    EXPECT_EQ(cellAt(p.screen, cell.row, cell.column).bg, cell.bg)
        << name << " row " << cell.row << " column " << cell.column;
  }
}

TEST(MergeMaster, ShowsTheLastLookupWriteAndMiss) {
  ProgramInTempDir t;
  // The order matters: a miss in a bucket that exists, then a hit, then a miss without a bucket.
  // The hit is thus the last lookup to read a record, and ZAP.COM the last miss. Its line has 11
  // characters, so the whole line, with its "1", is the key shown on row 16.
  writeFileBytes("MASTER.DIR", dosLines({"GONE.ZIP         1234", editorLine, "ZAP.COM   1"}));
  writeFileBytes("FETQEX.TMP", record("EXTRA.TXT", "     12 ") + editorBucket);
  writeFileBytes("FGTQEX.TMP", record("GAME.ZIP", "     77 "));
  prepare(t.p, 1, 77);
  mergeMasterDirectory(t.p);
  closeAll(t.p);
  // Rows 8 and 10 show the last lookup that read a record; ZAP.COM's bucket is missing.
  EXPECT_EQ(screenRowTrimmed(t.p, 2), "                Sorting through files in MASTER.DIR");
  EXPECT_EQ(screenRowTrimmed(t.p, 8), "Searching for:   EDITOR3.ZIP");
  EXPECT_EQ(screenRowTrimmed(t.p, 10), "Searching Index File:   FETQEX.TMP");
  EXPECT_EQ(screenRowTrimmed(t.p, 12), "Last record added:");
  EXPECT_EQ(screenRowTrimmed(t.p, 13), editorRebuilt);
  // Row 14 is cleared after each write, so that the overflow of a long line does not stay beside a
  // shorter one.
  EXPECT_EQ(screenRowTrimmed(t.p, 14), "");
  EXPECT_EQ(screenRowTrimmed(t.p, 16), "Last file not found:   ZAP.COM   1");
  EXPECT_EQ(screenRowTrimmed(t.p, 17), "See fnfound.lst for the whole list");
  EXPECT_EQ(t.p.screen.column, 1);  // the driver's prompt follows on row 20 from column 1
  // Values are shown in black on the colour of their label. A background keeps the low three bits
  // of a colour, so the bright 10, 11 and 12 become 2, 3 and 4. Column 80 of row 13 is coloured
  // because the 79 characters of the line are followed by one blank.
  expectCells(t.p, "merge screen",
              {{2, 17, 13, 0},
               {8, 1, 5, 0},
               {8, 18, 0, 5},
               {8, 32, 0, 5},  // the key's two trailing blanks keep the highlight
               {8, 33, 7, 0},
               {10, 1, 10, 0},
               {10, 25, 0, 10 & 7},
               {10, 36, 0, 10 & 7},
               {12, 1, 11, 0},
               {13, 1, 0, 11 & 7},
               {13, 80, 0, 11 & 7},
               {14, 1, 0, 0},
               {14, 31, 0, 0},
               {16, 1, 12, 0},
               {16, 24, 0, 12 & 7},
               {16, 34, 0, 12 & 7},
               {17, 1, 12, 0}});
}

TEST(MergeMaster, ALongOutputLineWrapsOntoTheNextRows) {
  ProgramInTempDir t;
  // 21 characters and 150 more make 171, enough to fill rows 13 and 14 and run 11 characters into
  // row 15.
  std::string master = "EDITOR3.ZIP       409" + std::string(150, 'x');
  writeFileBytes("MASTER.DIR", dosLines({master}));
  writeFileBytes("FETQEX.TMP", editorBucket);
  prepare(t.p, 1, 77);
  mergeMasterDirectory(t.p);
  closeAll(t.p);
  // The merge shows the line with a blank behind it, so 172 characters reach the screen; the
  // trimmed comparison of row 15 leaves that blank out.
  std::string shown = "EDITOR3.ZIP       482" + std::string(150, 'x') + " ";
  EXPECT_EQ(screenRow(t.p, 13), shown.substr(0, 80));
  // Row 14 first got the next 80 characters, then 31 blanks in black over them.
  EXPECT_EQ(screenRow(t.p, 14), std::string(31, ' ') + shown.substr(111, 49));
  EXPECT_EQ(screenRowTrimmed(t.p, 15), shown.substr(160, 11));
  EXPECT_EQ(t.p.screen.column, 1);
}

// Runs the merge in a child process as an unprivileged user (root writes anything) and
// returns the failure message, or "" when the merge ended normally.
std::string mergeAsUnprivilegedUser(Program& p) {
  // The merge works on the child's copy of the program. Its step, channels and screen do not come
  // back to the caller's p; only the returned text and the files on disk do.
  return runAsUnprivileged([&] {
    std::string message;
    try {
      mergeMasterDirectory(p);
    } catch (const Failure& failure) {
      // The step is joined to the message here because the parent could not read it from its own p
      // afterwards.
      message = failure.message + " " + p.step;
    }
    return message;
  });
}

TEST(MergeMaster, AFileThatCannotBeWrittenEndsTheMergeAndKeepsWhatWasWritten) {
  struct FailureCase {
    const char* name;
    const char* readOnlyFile;
    // Empty means that the new file is not made beforehand.
    std::string newFileBefore;
    std::string message;
    std::string newFileAfter;
  };
  // The missing file stands third, so two lines are already written when the list is first needed.
  // The expected result has no marker line for GONE.ZIP: the list is written before the marker,
  // and a failure there stops the merge before the marker and the last line.
  const std::string master =
      dosLines({editorLine, "Between.", "GONE.ZIP         1234", editorLine});
  const FailureCase cases[] = {
      {"the new master directory is read-only", "MASTER.NEW", "KEEP ME\r\n",
       "Permission denied while merging the master directory", "KEEP ME\r\n"},
      {"the not-found list is read-only", "fnfound.lst", "",
       "Permission denied while merging the master directory",
       dosLines({editorRebuilt, "Between."})},
  };
  for (const FailureCase& testCase : cases) {
    ProgramInTempDir t;
    // The unprivileged child must be able to make files in the folder; otherwise every case would
    // fail on the folder instead of on the read-only file.
    chmod(t.dir.path.c_str(), 0777);
    writeFileBytes("MASTER.DIR", master);
    writeFileBytes("FETQEX.TMP", editorBucket);
    if (!testCase.newFileBefore.empty()) writeFileBytes("MASTER.NEW", testCase.newFileBefore);
    // The file has to exist before its mode can be changed. One that was already written keeps its
    // content, and one that was not gets a line of its own.
    writeFileBytes(testCase.readOnlyFile, fileExists(testCase.readOnlyFile)
                                              ? readFileBytes(testCase.readOnlyFile)
                                              : std::string("OLD\r\n"));
    chmod(testCase.readOnlyFile, 0444);
    prepare(t.p, 1, 77);
    EXPECT_EQ(mergeAsUnprivilegedUser(t.p), testCase.message) << testCase.name;
    EXPECT_EQ(readFileBytes("MASTER.DIR"), master) << testCase.name;
    // No closeAll comes first, since the channels were opened in the child. What the merge wrote
    // before its failure must already be in the file.
    EXPECT_EQ(readFileBytes("MASTER.NEW"), testCase.newFileAfter) << testCase.name;
  }
}

TEST(MergeMaster, AFullDiskEndsTheMerge) {
  ProgramInTempDir t;
  writeFileBytes("MASTER.DIR", dosLines({editorLine}));
  writeFileBytes("FETQEX.TMP", editorBucket);
  // A new file that is a link to a device is refused before anything is written.
  ASSERT_EQ(symlink("/dev/full", "MASTER.NEW"), 0);
  prepare(t.p, 1, 77);
  // Each way out is checked: a merge that returns normally reaches ADD_FAILURE, and a Failure must
  // carry the expected words.
  try {
    mergeMasterDirectory(t.p);
    ADD_FAILURE() << "the merge wrote to a full disk";
  } catch (const Failure& failure) {
    // The link is the cause reported, not a lack of space on the device it points to.
    EXPECT_EQ(failure.message, "Not written through a symbolic link");
    EXPECT_EQ(t.p.step, "while merging the master directory");
  }
}

// While a matching bucket is open the new file cannot be that bucket.
TEST(MergeMaster, ANewFileThatIsTheOpenBucketIsRefused) {
  ProgramInTempDir t;
  writeFileBytes("MASTER.DIR", dosLines({editorLine}));
  writeFileBytes("FETQEX.TMP", editorBucket);
  prepare(t.p, 1, 77);
  // Spelled in small letters on purpose of the comparison: it must still be recognised as the open
  // FETQEX.TMP. The clash arises because the bucket stays open after the key is found, while the
  // rebuilt line is being appended.
  t.p.settings.newFileName = "fetqex.tmp";
  try {
    mergeMasterDirectory(t.p);
    ADD_FAILURE() << "the merge appended to the bucket it was reading";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.message, "File already open");
  }
  closeAll(t.p);
  // The refusal comes before any byte is appended, so the bucket is unchanged.
  EXPECT_EQ(readFileBytes("FETQEX.TMP"), editorBucket);
}

TEST(MergeMaster, AMissingMasterDirectoryIsNotFound) {
  ProgramInTempDir t;
  prepare(t.p, 1, 77);
  try {
    mergeMasterDirectory(t.p);
    ADD_FAILURE() << "the merge ran without a master directory";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.message, "File not found");
  }
  // The master directory is opened before the new file, so a run without one leaves nothing
  // behind.
  EXPECT_FALSE(fileExists("MASTER.NEW"));
}

// Ctrl-Break is never covered, not even inside a lookup.
TEST(MergeMaster, CtrlBreakStopsTheMerge) {
  ProgramInTempDir t;
  writeFileBytes("MASTER.DIR", dosLines({editorLine, editorLine}));
  writeFileBytes("FETQEX.TMP", editorBucket);
  prepare(t.p, 1, 77);
  // The request is already pending when the merge starts, so it must be noticed before the first
  // line is written.
  t.p.breakRequested = true;
  EXPECT_THROW(mergeMasterDirectory(t.p), CtrlBreak);
  // The exception leaves the merge without its normal end, so channels it had opened are closed
  // here before the folder is checked.
  closeAll(t.p);
  EXPECT_FALSE(fileExists("MASTER.NEW"));
}

}  // namespace
