/*
 * Runs the whole duplicate search in a temporary folder and checks what it leaves: report bytes,
 * printer output, screen cells and failures. The answers are queued before searchDuplicates is
 * called, in the order in which the dialogue asks for them. Report tests build a master directory
 * from lines and compare the report byte for byte. Screen tests let the search stop at a chosen
 * point, by a failure or by running out of answers, because a completed search clears the screen.
 */
#include "reports/search_duplicates.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/failure.h"
#include "shell/files.h"
#include "tests/support/test_program.h"

namespace {

// The last line gets its CR LF too, and an empty list gives an empty text, so an expected report
// without lines means a file without bytes.
std::string dosLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

// Distinct entry lines, numbered from 1, as a master directory has them.
std::vector<std::string> distinctEntries(int count) {
  std::vector<std::string> lines;
  for (int line = 1; line <= count; ++line) {
    std::string name = "F" + std::to_string(line) + ".ZIP";
    // The key is the first 13 characters, which hold the whole name for numbers of up to 8 digits,
    // so different numbers give different keys.
    lines.push_back(name + std::string(18 - name.size(), ' ') + "409  01-12-90  A file");
  }
  return lines;
}

// Nine characters of name and nine blanks come before the size, so the first 15 characters are the
// name and six blanks, as in gamesKey.
const std::string games = "GAMES.ZIP         409  01-12-90  Games";
const std::string gamesKey = "GAMES.ZIP      ";

// Queues one line per prompt. The report name is typed for a file alone, since the printer branch
// does not ask for it, and the last empty line answers "Hit ENTER to continue...". A destination
// other than F or P in either case would make the dialogue ask again and use up the lines meant
// for later prompts.
void answerDialogue(Program& p, const std::string& master, const std::string& destination,
                    const std::string& reportName = "") {
  typeLine(p, master);
  typeLine(p, destination);
  if (destination == "F" || destination == "f") typeLine(p, reportName);
  typeLine(p, "");
}

std::string searchedReport(const std::string& masterBytes) {
  ProgramInTempDir t;
  writeFileBytes("MASTER.DIR", masterBytes);
  answerDialogue(t.p, "MASTER.DIR", "F", "DUPS.TXT");
  searchDuplicates(t.p);
  // No key left over means that the dialogue asked for each queued answer.
  EXPECT_TRUE(t.p.keys.empty());
  // A missing report gets a text of its own, so that it cannot pass for an empty one.
  return fileExists("DUPS.TXT") ? readFileBytes("DUPS.TXT") : "(no report file)";
}

TEST(SearchDuplicates, ReportsEachLaterLineWithTheFirstLineOfItsKey) {
  struct Case {
    const char* name;
    std::string master;
    std::vector<std::string> report;
  };
  std::vector<std::string> spread = distinctEntries(20);
  spread[3] = spread[8] = spread[19] = games;
  std::vector<std::string> beyond3000 = distinctEntries(3600);
  beyond3000[2] = beyond3000[3100] = beyond3000[3599] = games;
  std::vector<Case> cases = {
      {"an empty master directory", "", {}},
      {"lines 4, 9 and 20 with one key",
       dosLines(spread),
       {gamesKey + " on line  4  and on line  9 ", gamesKey + " on line  4  and on line  20 "}},
      {"letter case makes no other name (a trailing blank does)",
       dosLines({"GAMES.ZIP", "games.zip", "GAMES.ZIP ", "Games.zip"}),
       {"GAMES.ZIP on line  1  and on line  2 ", "GAMES.ZIP on line  1  and on line  4 "}},
      {"short lines are compared whole, empty ones too",
       dosLines({"", "A.ZIP", "", "A.ZIP", "A.ZI"}),
       {" on line  1  and on line  3 ", "A.ZIP on line  2  and on line  4 "}},
      {"a lone point is never reported, other description lines are",
       dosLines({".", "Games.", ".", "Games."}),
       {"Games. on line  2  and on line  4 "}},
      {"zzzz lines meet the lines retired before them",
       dosLines({games, games, "zzzz", "zzzz"}),
       {gamesKey + " on line  1  and on line  2 ", "zzzz on line  3  and on line  1 ",
        "zzzz on line  3  and on line  4 ", "zzzz on line  4  and on line  3 "}},
      {"more than 3000 lines are searched in full",
       dosLines(beyond3000),
       {gamesKey + " on line  3  and on line  3101 ",
        gamesKey + " on line  3  and on line  3600 "}},
      {"a file with LF line ends is read by its LF",
       "A.ZIP\nA.ZIP\nA.ZIP\n",
       {"A.ZIP on line  1  and on line  2 ", "A.ZIP on line  1  and on line  3 "}},
      {"a lone LF in a CR LF file ends its line",
       "X\r\nA.ZIP\nB\r\nA.ZIP\nB\r\n",
       {"A.ZIP on line  2  and on line  4 ", "B on line  3  and on line  5 "}},
      {"binary bytes and long lines",
       dosLines({std::string("\x01\xff\xcd", 3) + std::string(300, 'x'),
                 std::string("\x01\xff\xcd", 3) + std::string(250, 'x')}),
       {std::string("\x01\xff\xcd", 3) + std::string(12, 'x') + " on line  1  and on line  2 "}},
      {"entries of one name are found whatever their sizes",
       dosLines({"BIGGAME.ZIP  12345678  05-17-91  A big game",
                 "BIGGAME.ZIP  23456789  06-01-91  The same name, larger",
                 "BIGGAME.ZIP   1234567  06-02-91  Seven digits"}),
       {"BIGGAME.ZIP  12 on line  1  and on line  2 ",
        "BIGGAME.ZIP  12 on line  1  and on line  3 "}},
      {"description lines keep their first 15 characters as the key",
       dosLines({"Version 1.00 a game.", "Version 1.00 b demo.", "Version 1.00 of the game.",
                 "Version 1.00 of the demo."}),
       {"Version 1.00 of on line  3  and on line  4 "}},
      {"nothing behind a Ctrl-Z is read",
       "A.ZIP\r\n\x1a"
       "A.ZIP\r\n",
       {}},
  };
  for (const Case& testCase : cases)
    EXPECT_EQ(searchedReport(testCase.master), dosLines(testCase.report)) << testCase.name;
}

TEST(SearchDuplicates, AReportLineNamesTheKeyAndBothLineNumbers) {
  std::vector<std::string> master = distinctEntries(17);
  master[2] = master[16] = games;
  std::string report = searchedReport(dosLines(master));
  std::string line = report.substr(0, report.find("\r\n"));
  EXPECT_EQ(line, "GAMES.ZIP       on line  3  and on line  17 ");
  // 15 characters of text, 9 for " on line ", 3 for " 3 ", 13 for " and on line " and 4 for " 17
  // ".
  EXPECT_EQ(line.size(), 44u);
}

TEST(SearchDuplicates, TheDialogueAsksAgainUntilFileOrPrinterIsChosen) {
  ProgramInTempDir t;
  typeLine(t.p, "MASTER.DIR");
  // The whole answer must be the one letter: "file" starts with f and is still asked again.
  for (const char* answer : {"", "x", "file", "F"}) typeLine(t.p, answer);
  typeLine(t.p, "DUPS.TXT");
  // The script ends at the last prompt, so the dialogue stays on the screen.
  EXPECT_THROW(searchDuplicates(t.p), ScriptExhausted);
  const std::string question = "Do you want the output written to a file or printer (F or P)? ";
  // Six blank rows come first, so these nine texts stand on rows 7 to 15. The empty answer leaves
  // the bare question, without its last blank because the rows are compared trimmed.
  std::vector<std::string> rows = {"What is the name of your Master Directory? MASTER.DIR",
                                   question.substr(0, question.size() - 1),
                                   question + "x",
                                   question + "file",
                                   question + "F",
                                   "What should the file be called? DUPS.TXT",
                                   "",
                                   "",
                                   "Hit ENTER to continue..."};
  for (int row = 1; row <= 6; ++row) EXPECT_EQ(screenRowTrimmed(t.p, row), "") << "row " << row;
  for (std::size_t n = 0; n < rows.size(); ++n) {
    int row = 7 + static_cast<int>(n);
    EXPECT_EQ(screenRowTrimmed(t.p, row), rows[n]) << "row " << row;
  }
  EXPECT_EQ(cellAt(t.p.screen, 7, 1).fg, 10);
  EXPECT_EQ(cellAt(t.p.screen, 15, 1).fg, 10);
  EXPECT_EQ(t.p.screen.row, 15);
  // The last prompt has 24 characters and no question mark added, so the cursor waits in column
  // 25.
  EXPECT_EQ(t.p.screen.column, 25);
}

TEST(SearchDuplicates, ThePrinterGetsTheSameLinesAndNoFileIsAsked) {
  for (const char* answer : {"p", "P"}) {
    ProgramInTempDir t;
    writeFileBytes("MASTER.DIR", dosLines({games, "X.ZIP", games}));
    answerDialogue(t.p, "MASTER.DIR", answer);
    searchDuplicates(t.p);
    EXPECT_EQ(readFileBytes("printer.out"), dosLines({gamesKey + " on line  1  and on line  3 "}))
        << answer;
    // The listing shows that no report file was made and that nothing else stayed in the folder.
    EXPECT_EQ(listDirectory(), "MASTER.DIR printer.out") << answer;
    EXPECT_EQ(screenRowTrimmed(t.p, 15), "") << answer;  // the screen is cleared at the end
  }
}

TEST(SearchDuplicates, AppendsToAnExistingReport) {
  ProgramInTempDir t;
  writeFileBytes("MASTER.DIR", dosLines({"A.ZIP", "A.ZIP"}));
  writeFileBytes("DUPS.TXT", "earlier\r\n");
  // Each run spells one of the two names in lower case and must still reach the file written
  // above.
  answerDialogue(t.p, "MASTER.DIR", "F", "dups.txt");
  searchDuplicates(t.p);
  answerDialogue(t.p, "master.dir", "F", "DUPS.TXT");
  searchDuplicates(t.p);
  std::string line = "A.ZIP on line  1  and on line  2 ";
  EXPECT_EQ(readFileBytes("DUPS.TXT"), dosLines({"earlier", line, line}));
}

// The reading row keeps the dot of the last cycle, and that colour stays for the checking
// row: 7000 cycles, or one per line when there are more.
int dotColourAfter(int cycles) {
  // Cycle 1 shows colour 0, cycles 2 to 16 show 1 to 15, and cycle 17 starts again at 1, so 0 does
  // not return. For 7000 cycles, 6998 % 15 is 8, which gives colour 9.
  return cycles == 1 ? 0 : (cycles - 2) % 15 + 1;
}

TEST(SearchDuplicates, TheCheckingRowShowsInTheColourTheReadingLeft) {
  // Counts below, at and above 7000: the first two run 7000 cycles and leave colour 9, 7005 leaves
  // 14 and 8000 leaves 4.
  for (int lineCount : {20, 7000, 7005, 8000}) {
    ProgramInTempDir t;
    std::vector<std::string> master = distinctEntries(lineCount);
    // The last two lines become the one pair, so nothing is printed until the line before the last
    // is checked.
    master[lineCount - 1] = master[lineCount - 2];
    writeFileBytes("MASTER.DIR", dosLines(master));
    t.p.printerPath = "nodir/printer";  // the first report line fails and stops the search
    answerDialogue(t.p, "MASTER.DIR", "P");
    EXPECT_THROW(searchDuplicates(t.p), Failure) << lineCount;
    std::string count = std::to_string(lineCount);
    // A line's pairs are sent before its number is drawn, so the failure leaves the number of the
    // line before: 18 out of 20.
    EXPECT_EQ(screenRowTrimmed(t.p, 15), std::string(22, ' ') + "Checking Line  " +
                                             std::to_string(lineCount - 2) + "  out of  " + count)
        << lineCount;
    int expected = dotColourAfter(std::max(lineCount, 7000));
    EXPECT_EQ(cellAt(t.p.screen, 15, 23).fg, expected) << lineCount;
    // The text ends by column 56 even for 8000 lines, so this is a blank cell, which must have the
    // colour too.
    EXPECT_EQ(cellAt(t.p.screen, 15, 60).fg, expected) << lineCount;
    // The screen is cleared between reading and checking, which removes the reading row.
    EXPECT_EQ(screenRowTrimmed(t.p, 12), "") << lineCount;
  }
}

TEST(SearchDuplicates, FailuresStopTheSearchWithTheirMessage) {
  struct Case {
    const char* name;
    bool masterExists;
    std::string reportName;  // none: the report goes to the printer
    std::string message;
    std::string row12;  // what the reading pass left, if it ran
  };
  // Row 12 tells how far the search came. A missing master stops it before the first cycle. The
  // report is opened before the screen is cleared, so its failure leaves the reading row; the
  // printer fails at the first pair, after the clearing.
  std::vector<Case> cases = {
      {"the master directory is missing", false, "DUPS.TXT", "File not found", ""},
      {"the report cannot be opened", true, "NODIR\\DUPS.TXT", "Path not found",
       "            Reading MASTER.DIR ."},
      {"the printer cannot be reached", true, "", "Path not found", ""},
  };
  for (const Case& testCase : cases) {
    ProgramInTempDir t;
    if (testCase.masterExists) writeFileBytes("MASTER.DIR", dosLines({"A.ZIP", "A.ZIP"}));
    t.p.printerPath = "nodir/printer";
    answerDialogue(t.p, "MASTER.DIR", testCase.reportName.empty() ? "P" : "F", testCase.reportName);
    // Stays as it is when nothing is thrown, and then equals none of the expected messages.
    std::string message = "(none)";
    try {
      searchDuplicates(t.p);
    } catch (const Failure& failure) {
      message = failure.message;
    }
    EXPECT_EQ(message, testCase.message) << testCase.name;
    EXPECT_EQ(t.p.step, "while searching for duplicate files") << testCase.name;
    // The master is opened before the report, so a missing master leaves no DUPS.TXT behind.
    EXPECT_EQ(listDirectory(), testCase.masterExists ? "MASTER.DIR" : "") << testCase.name;
    EXPECT_EQ(screenRowTrimmed(t.p, 12), testCase.row12) << testCase.name;
  }
}

// A name too long for the row starts a row of its own, as a piece of its own would.
TEST(SearchDuplicates, TheReadingRowShowsTheNameAndTheDotOfTheLastCycle) {
  struct Case {
    std::string folder;
    std::vector<std::string> rows;  // from row 12
    int dotRow, dotColumn;
  };
  std::string longFolder = "LIBRARY/CATALOGS/ARCHIVE1/ARCHIVE2/ARCHIVE3/OLDFILES/";
  // The same path as it is typed, 63 characters. After the caption's 20 it would reach column 83,
  // so it moves to row 13, with the blank in column 64 and the dot in column 65.
  std::string longName = "LIBRARY\\CATALOGS\\ARCHIVE1\\ARCHIVE2\\ARCHIVE3\\OLDFILES\\MASTER.DIR";
  std::vector<Case> cases = {
      {"", {"            Reading MASTER.DIR ."}, 12, 32},
      {longFolder, {"            Reading", longName + " ."}, 13, int(longName.size()) + 2},
  };
  for (const Case& testCase : cases) {
    ProgramInTempDir t;
    std::filesystem::create_directories(testCase.folder.empty() ? "." : testCase.folder);
    writeFileBytes(testCase.folder + "MASTER.DIR", dosLines({"A.ZIP", "A.ZIP"}));
    std::string name = testCase.folder.empty() ? "MASTER.DIR" : longName;
    // A report that cannot be opened stops the search right after the reading.
    answerDialogue(t.p, name, "F", "NODIR\\DUPS.TXT");
    EXPECT_THROW(searchDuplicates(t.p), Failure) << name;
    for (std::size_t n = 0; n < testCase.rows.size(); ++n)
      EXPECT_EQ(screenRowTrimmed(t.p, 12 + int(n)), testCase.rows[n]) << name;
    EXPECT_EQ(cellAt(t.p.screen, 12, 13).fg, 7) << name;
    EXPECT_EQ(cellAt(t.p.screen, testCase.dotRow, testCase.dotColumn).ch, '.') << name;
    // Two lines still take 7000 cycles, and dotColourAfter(7000) is 9.
    EXPECT_EQ(cellAt(t.p.screen, testCase.dotRow, testCase.dotColumn).fg, 9) << name;
  }
}

}  // namespace
