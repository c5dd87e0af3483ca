/*
 * Drives the banner and the menu loop on a test Program whose keystrokes are queued beforehand,
 * then reads the outcome off its screen cells, cursor and channels. The menu returns only on
 * selection 4, so most scripts end when the answers run out, and the screen is inspected as it
 * stood at that prompt. The last test instead starts the built program through the shell and
 * checks its exit status and both output streams.
 */
#include "app/main_menu.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/failure.h"
#include "shell/console.h"
#include "shell/files.h"
#include "tests/support/test_program.h"

namespace {

// Where char is signed this is negative, while a cell's ch compares as an unsigned value, hence
// the casts to unsigned char in the comparisons.
const char block = '\xfe';

// The fifth pass leaves the colours: column x of it is step 320 + x over all passes.
int colourOfStep(int x) {
  // showTitleBanner raises the colour from 1 before it draws, so step 1 has colour 2, step 14 has
  // 15 and step 15 is back at 1. For x = 1 this gives 321 % 15 + 1 = 7.
  return (320 + x) % 15 + 1;
}

// A border cell shows the colour of the last step that drew it: step x draws row 1 and
// row 24 in column x, and for x up to 24 columns 1 and 80 in row x.
int borderColour(int row, int column) {
  // Stays 0 for a cell inside the border, which no step draws, so the caller asks onBorder first.
  int last = 0;
  if (row == 1 || row == 24) last = column;
  // The larger step wins because it draws later. At row 1, column 80 that is 80 against 1; a plain
  // assignment would pick the colour of step 1.
  if (column == 1 || column == 80) last = std::max(last, row);
  return colourOfStep(last);
}

bool onBorder(int row, int column) {
  return row == 1 || row == 24 || column == 1 || column == 80;
}

TEST(MainMenuTest, BannerBorderTitleAndColours) {
  Program p = makeTestProgram();
  setColor(p, 7, 9);  // the banner leaves the background alone
  printText(p, "old text");
  showTitleBanner(p);
  const std::string title = " QEX UpDate Ver. 1.5";
  for (int row = 1; row <= windowRows; ++row)
    for (int column = 1; column <= screenColumns; ++column) {
      const Cell& cell = cellAt(p.screen, row, column);
      // The cells hold background 1 although 9 was set, while the screen's current background
      // keeps the 9, as the last check of this test shows.
      ASSERT_EQ(cell.bg, 1) << row << "," << column;
      // Asked before the border, since the title is printed over the finished row 1: 20 characters
      // from column 11, so up to column 30.
      if (row == 1 && column >= 11 && column <= 30) {
        ASSERT_EQ(cell.ch, static_cast<unsigned char>(title[column - 11])) << column;
        ASSERT_EQ(cell.fg, 10) << column;
      } else if (onBorder(row, column)) {
        ASSERT_EQ(cell.ch, static_cast<unsigned char>(block)) << row << "," << column;
        ASSERT_EQ(cell.fg, borderColour(row, column)) << row << "," << column;
      } else {
        ASSERT_EQ(cell.ch, ' ') << row << "," << column;
      }
    }
  // Corners drawn twice keep the later colour: row 24 column 1 that of step 24, the right
  // corners that of step 80.
  EXPECT_EQ(cellAt(p.screen, 24, 1).fg, colourOfStep(24));
  EXPECT_EQ(cellAt(p.screen, 1, 80).fg, colourOfStep(80));
  EXPECT_EQ(cellAt(p.screen, 24, 80).fg, colourOfStep(80));
  EXPECT_EQ(p.screen.row, 2);
  EXPECT_EQ(p.screen.column, 1);
  EXPECT_FALSE(p.screen.pendingWrap);
  // The title's colour stays in force. mainMenu sets none of its own, so its lines come out in 10
  // as well.
  EXPECT_EQ(p.screen.fg, 10);
  EXPECT_EQ(p.screen.bg, 9);
}

// Runs the menu on the answers; true when it returned, false when the answers ran out.
bool runMenu(Program& p, const std::vector<std::string>& answers) {
  // The answers are all queued before the menu starts, and a job that a selection opens reads on
  // from the same queue.
  for (const std::string& answer : answers) typeLine(p, answer);
  try {
    mainMenu(p);
    return true;
  } catch (const ScriptExhausted&) {
    // Other exceptions are let through on purpose, so that a Failure from a job fails the test and
    // is not taken for the end of the script.
    return false;
  }
}

bool screenShows(const Program& p, const std::string& text) {
  for (int row = 1; row <= screenRows; ++row)
    if (screenRow(p, row).find(text) != std::string::npos) return true;
  return false;
}

std::string inside(const Program& p, int row) {
  // Cuts off the border in columns 1 and 80. Index 0 of the result is column 2, so text that the
  // menu places at column 3 has one blank before it.
  return screenRow(p, row).substr(1, 78);
}

TEST(MainMenuTest, MenuLinesAndPrompt) {
  ProgramInTempDir t;
  EXPECT_FALSE(runMenu(t.p, {}));
  const char* lines[] = {" 1)  UpDate QEX directory",
                         " 2)  Search QEX directory for duplicate files",
                         " 3)  Create DownLoadable file list", " 4)  Quit QEX UpDate"};
  for (int i = 0; i < 4; ++i) {
    std::string expected = std::string(1, block) + " " + lines[i];
    // Fills up to column 79, so that the block added in the comparison stands for the right border
    // in column 80.
    expected.resize(79, ' ');
    EXPECT_EQ(screenRow(t.p, 6 + i), expected + block) << lines[i];
    // Column 5 is the closing bracket: the text starts at column 3 with a blank, then the digit.
    EXPECT_EQ(cellAt(t.p.screen, 6 + i, 5).fg, 10) << lines[i];
  }
  EXPECT_EQ(screenRow(t.p, 15).substr(0, 24), std::string(1, block) + " Enter your selection? ");
  EXPECT_EQ(t.p.screen.row, 15);
  // The prompt starts at column 3 and is 22 characters long with its "? ", so typing begins at
  // column 25.
  EXPECT_EQ(t.p.screen.column, 25);
}

TEST(MainMenuTest, SelectionsRunTheirJobsOrRedrawTheMenu) {
  struct Case {
    const char* name;
    std::vector<std::string> answers;
    std::string shown;  // a text of the job's first screen; empty: the menu again
  };
  // The first question of each job, worded differently enough that one job cannot pass for
  // another.
  const std::string update = "Enter the name of the MASTER Directory file";
  const std::string duplicates = "What is the name of your Master Directory";
  const std::string downloadable = "What is the name of the MASTER Directory?";
  // The menu compares the number itself with 1 to 4, not the typed text, so "1.0", "01" and "1E0"
  // all pick 1, while 2.5 equals none of them and brings the menu back.
  const Case cases[] = {
      {"1", {"1"}, update},
      {"1.0", {"1.0"}, update},
      {"01", {"01"}, update},
      {"1E0", {"1E0"}, update},
      {"2", {"2"}, duplicates},
      {"blanks around 3", {"  3  "}, downloadable},
      {"letters, then 2", {"abc", "2"}, duplicates},
      {"0", {"0"}, ""},
      {"5", {"5"}, ""},
      {"2.5", {"2.5"}, ""},
      {"-1", {"-1"}, ""},
      {"Enter alone", {""}, ""},
  };
  for (const Case& testCase : cases) {
    ProgramInTempDir t;
    // False in every case: no script holds a 4, so either the job's first question or the redrawn
    // menu finds no answer left.
    EXPECT_FALSE(runMenu(t.p, testCase.answers)) << testCase.name;
    if (!testCase.shown.empty()) {
      EXPECT_TRUE(screenShows(t.p, testCase.shown)) << testCase.name;
      EXPECT_FALSE(screenShows(t.p, "Enter your selection")) << testCase.name;
      continue;
    }
    // Drawn afresh, with no message and nothing of the last answer.
    EXPECT_EQ(screenRow(t.p, 1).substr(10, 20), " QEX UpDate Ver. 1.5") << testCase.name;
    // 23 characters of prompt and 55 blanks make up the 78 columns; a leftover of the last answer
    // would show among the blanks.
    EXPECT_EQ(inside(t.p, 15), " Enter your selection? " + std::string(55, ' ')) << testCase.name;
    EXPECT_EQ(inside(t.p, 16), std::string(78, ' ')) << testCase.name;
    EXPECT_EQ(inside(t.p, 17), std::string(78, ' ')) << testCase.name;
  }
}

TEST(MainMenuTest, LettersAreRedoneAtColumnOneBelow) {
  ProgramInTempDir t;
  EXPECT_FALSE(runMenu(t.p, {"abc"}));
  EXPECT_EQ(inside(t.p, 15).substr(0, 26), " Enter your selection? abc");
  EXPECT_EQ(inside(t.p, 16), std::string(78, ' '));
  // The message starts at column 1, over the left border, and the prompt is repeated there too.
  // The asking is redone without a return to the menu loop, which is why row 15 still shows the
  // refused answer.
  EXPECT_EQ(screenRowTrimmed(t.p, 17).substr(0, 15), "Redo from start");
  EXPECT_EQ(screenRow(t.p, 18).substr(0, 22), "Enter your selection? ");
  EXPECT_EQ(t.p.screen.row, 18);
  EXPECT_EQ(t.p.screen.column, 23);
}

TEST(MainMenuTest, FourCleansUpAndEnds) {
  ProgramInTempDir t;
  EXPECT_TRUE(runMenu(t.p, {"4"}));
  EXPECT_EQ(screenRowTrimmed(t.p, 23), "  ALL DONE....");
  EXPECT_FALSE(fileExists("NULL"));
}

TEST(MainMenuTest, FilesLeftOpenAreClosedRightAfterTheBanner) {
  ProgramInTempDir t;
  openFile(t.p, "left.txt", FileMode::appending, 3);
  // The channel is left open as an interrupted job would leave it. The check of the file's bytes
  // below makes sure that closing it loses nothing already written.
  writeText(t.p, 3, "kept");
  EXPECT_FALSE(runMenu(t.p, {}));
  EXPECT_EQ(t.p.channels[3].mode, FileMode::closed);
  EXPECT_EQ(readFileBytes("left.txt"), "kept");
}

// The program itself: its only arguments are --help and --version (-h and -V for short).
TEST(ProgramEntryTest, Arguments) {
  struct Case {
    const char* name;
    std::string arguments;
    int status;
    std::string outContains, errContains;
  };
  const Case cases[] = {
      {"help", "--help", 0, "QEXUPDATE_PRINTER", ""},
      {"help names the jobs' hangup status", "--help", 0, "129  stopped by SIGHUP", ""},
      {"help names the status of a job the folder lock refuses", "--help", 0,
       "75   another job is working in this folder", ""},
      {"help names --append", "--help", 0, "--output FILE [--append]", ""},
      {"version", "--version", 0, "qexupdate 1.5\n", ""},
      {"help for short", "-h", 0, "QEXUPDATE_PRINTER", ""},
      {"version for short", "-V", 0, "qexupdate 1.5\n", ""},
      {"a short option it lacks", "-v", 2, "", "Usage: qexupdate [-h | --help"},
      {"unknown option", "--bogus", 2, "", "Usage: qexupdate"},
      {"a file name", "MASTER.DIR", 2, "", "Usage: qexupdate"},
      {"help and more", "--help extra", 2, "", "Usage: qexupdate"},
      {"no terminal", "", 1, "", ""},
  };
  for (const Case& testCase : cases) {
    TempDir dir;
    // With input from /dev/null and both outputs in files there is no terminal to open, so the run
    // without arguments ends with status 1 instead of waiting at the menu.
    std::string command =
        std::string(QEXUPDATE_BIN) + " " + testCase.arguments + " </dev/null >out.txt 2>err.txt";
    int status = std::system(command.c_str());
    // std::system returns a wait status, not the exit code, and WEXITSTATUS means something only
    // after a normal exit.
    ASSERT_TRUE(WIFEXITED(status)) << testCase.name;
    EXPECT_EQ(WEXITSTATUS(status), testCase.status) << testCase.name;
    std::string out = readFileBytes("out.txt"), err = readFileBytes("err.txt");
    EXPECT_NE(out.find(testCase.outContains), std::string::npos) << testCase.name << ": " << out;
    EXPECT_NE(err.find(testCase.errContains), std::string::npos) << testCase.name << ": " << err;
    if (testCase.status == 0) {
      EXPECT_EQ(err, "") << testCase.name;
    } else {
      EXPECT_EQ(out, "") << testCase.name;
      EXPECT_NE(err, "") << testCase.name << ": says why";
    }
  }
}

}  // namespace
