/*
 * Checks what the failure and break reports leave behind: the rows on the screen, the cursor, the
 * channels, a written file and the waiting keys. Both tests walk a table of cases; each case gets
 * a fresh program, is brought to the state a job might stop in, runs its report and has the result
 * read back. The step and the cursor must be set before the report runs, because it takes its
 * wording from the one and starts printing at the other.
 */
#include "shell/failure_report.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "shell/console.h"
#include "shell/files.h"
#include "tests/support/test_program.h"

namespace {

TEST(FailureReportTest, ScreenTextChannelsAndKeys) {
  struct Case {
    const char* name;
    int row;  // where the cursor stands, after the text "before"
    std::string step;
    std::function<void(Program&)> report;
    std::vector<std::string> rows;  // from `firstRow` on
    int firstRow;
    int cursorRow;
  };
  // clang-format off
  const Case cases[] = {
      // name, row, step; report; rows, firstRow, cursorRow
      {"failure mid-screen", 5, "while reading the master directory",
       [](Program& p) { reportFailure(p, Failure{"File not found"}); },
       {"before", "File not found while reading the master directory", "",
        "Hit any key to return to system", ""}, 5, 9},
      {"failure that names its file", 5, "while merging the master directory",
       [](Program& p) {
         try {
           // The open throws a Failure without a file name, and namingFile adds the name on the
           // way out; that is where the bracketed name in the expected row comes from.
           openFile(p, "NOTHERE.DIR", FileMode::reading, 1);
         } catch (const Failure& failure) {
           reportFailure(p, failure);
         }
       },
       {"before", "File not found while merging the master directory (NOTHERE.DIR)", "",
        "Hit any key to return to system", ""}, 5, 9},
      {"failure on the last row scrolls", 24, "at the main menu",
       [](Program& p) { reportFailure(p, Failure{"Disk full"}); },
       {"before", "Disk full at the main menu", "", "Hit any key to return to system", ""}, 20, 24},
      {"failure with no step", 5, "",
       [](Program& p) { reportFailure(p, Failure{"Device I/O error"}); },
       {"before", "Device I/O error", "", "Hit any key to return to system", ""}, 5, 9},
      {"break at the cursor", 5, "while merging",
       [](Program& p) { reportBreak(p, CtrlBreak{}); },
       {"before*Break*", "Hit any key to return to system", ""}, 5, 7},
      {"break while a break is still requested", 5, "while merging",
       [](Program& p) {
         p.breakRequested = true;
         reportBreak(p, CtrlBreak{});
       },
       {"before*Break*", "Hit any key to return to system", ""}, 5, 7},
      {"failure while a break is requested", 5, "while sorting",
       [](Program& p) {
         // A failure clears this flag only after the channels are closed and the prompt is shown,
         // so those steps have to get through with it set: closeFile does not call checkBreak, and
         // the texts go through the unchecked printing.
         p.breakRequested = true;
         reportFailure(p, Failure{"Disk full"});
       },
       {"before", "Disk full while sorting", "", "Hit any key to return to system", ""}, 5, 9},
      {"hangup says nothing", 5, "while merging",
       [](Program& p) { reportBreak(p, CtrlBreak{true}); },
       {"before", ""}, 5, 5},
  };
  // clang-format on
  for (const Case& testCase : cases) {
    ProgramInTempDir t;
    // Appending has to be opened first, as it is refused while another channel holds the same
    // file. Opening channel 9 for reading then sends the line gathered on channel 4 to the file.
    openFile(t.p, "report.txt", FileMode::appending, 4);
    writeLine(t.p, 4, "written");
    openFile(t.p, "report.txt", FileMode::reading, 9);
    t.p.step = testCase.step;
    locate(t.p, testCase.row, 1);
    printText(t.p, "before");
    // These keys must not answer the prompt: the report empties p.keys before it waits.
    typeKeys(t.p, "typed ahead");
    testCase.report(t.p);

    int row = testCase.firstRow;
    for (const std::string& text : testCase.rows)
      EXPECT_EQ(screenRowTrimmed(t.p, row++), text) << testCase.name << ", row " << row - 1;
    // A failure moves down four rows, from 5 to 9; from row 24 the same four line ends scroll,
    // which lifts "before" to row 20. A break has no line end before its text and no blank row, so
    // it goes from 5 to 7.
    EXPECT_EQ(t.p.screen.row, testCase.cursorRow) << testCase.name;
    // A hangup prints nothing, so the cursor stays just behind the six letters of "before".
    EXPECT_EQ(t.p.screen.column, testCase.name == std::string("hangup says nothing") ? 7 : 1)
        << testCase.name;
    for (int channel = 1; channel <= channelCount; ++channel)
      EXPECT_EQ(t.p.channels[channel].mode, FileMode::closed) << testCase.name << ", " << channel;
    EXPECT_EQ(readFileBytes("report.txt"), "written\r\n") << testCase.name;
    EXPECT_TRUE(t.p.keys.empty()) << testCase.name << ": typed keys are dropped";
    EXPECT_FALSE(t.p.breakRequested) << testCase.name;
  }
}

// The report comes wherever the job stood, on rows full of its progress: each text of the
// report ends its row, so that nothing the job showed reads as part of it ("Hit any key to
// return to systemCOM"), and the shell goes on on a blank row. The row the job stood on
// keeps what it showed but for what "*Break*" covers.
TEST(FailureReportTest, TheReportsTextsEndTheirRows) {
  const std::string progress =
      "Checking Line  4711  out of  9999  WORKING  Last record added: GAME.COM     1234";
  // Only a text that fills the whole row shows whether the report blanks everything to the right
  // of its own words.
  ASSERT_EQ(progress.size(), 80u);
  struct Case {
    const char* name;
    std::function<void(Program&)> report;
    std::vector<std::string> rows;  // from row 12 on; "=" stands for the progress row
  };
  const std::string prompt = "Hit any key to return to system";
  const Case cases[] = {
      {"failure",
       [](Program& p) { reportFailure(p, Failure{"Disk full"}); },
       {"=", "Disk full while checking", "", prompt, "", "="}},
      {"break",
       [](Program& p) { reportBreak(p, CtrlBreak{}); },
       {progress.substr(0, 22) + "*Break*", prompt, "", "="}},
  };
  for (const Case& testCase : cases) {
    ProgramInTempDir t;
    for (int row = 1; row <= 24; ++row) {
      locate(t.p, row, 1);
      printText(t.p, progress);
    }
    t.p.step = "while checking";
    // Column 23 leaves 22 characters of progress in front of the cursor, the part the break case
    // expects to survive.
    locate(t.p, 12, 23);
    testCase.report(t.p);
    int row = 12;
    for (const std::string& text : testCase.rows) {
      EXPECT_EQ(screenRow(t.p, row), padRight(text == "=" ? progress : text, 80))
          << testCase.name << ", row " << row;
      ++row;
    }
    // The loop ends one past the last expected row, which is untouched progress; the blank row
    // above it holds the cursor. For the failure, six rows from 12 leave row at 18 and the cursor
    // on 16.
    EXPECT_EQ(t.p.screen.row, row - 2) << testCase.name;
    EXPECT_EQ(t.p.screen.column, 1) << testCase.name;
  }
}

}  // namespace
