#include "reports/progress_bar.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/console.h"
#include "shell/failure_report.h"
#include "tests/support/test_program.h"

namespace {

TEST(ProgressBar, MarksMoveApartAndMeetAgainEveryTwelfthDrawing) {
  struct Case {
    int drawings;
    int rightMark;  // 0: hidden under the left mark
    int leftMark;
  };
  std::vector<Case> cases = {{1, 35, 33}, {2, 36, 32},  {11, 45, 23},
                             {12, 0, 34}, {13, 35, 33}, {24, 0, 34}};
  for (const Case& testCase : cases) {
    Program p = makeTestProgram();
    ProgressBar bar;
    for (int n = 0; n < testCase.drawings; ++n) drawProgressBar(p, bar);

    EXPECT_EQ(screenRowTrimmed(p, 14), std::string(30, ' ') + "WORKING") << testCase.drawings;
    for (int column = 31; column <= 37; ++column)
      EXPECT_EQ(cellAt(p.screen, 14, column).fg, 15) << testCase.drawings << " col " << column;
    for (int column = 22; column <= 45; ++column) {
      const Cell& cell = cellAt(p.screen, 15, column);
      unsigned char expected = column == 22 ? ' ' : 0xCD;
      int colour = 1;
      if (column == testCase.rightMark) expected = 0xAF, colour = 4;
      if (column == testCase.leftMark) expected = 0xAE, colour = 4;
      EXPECT_EQ(cell.ch, expected) << testCase.drawings << " col " << column;
      EXPECT_EQ(cell.fg, colour) << testCase.drawings << " col " << column;
    }
    EXPECT_EQ(screenRowTrimmed(p, 15).size(), 45u) << testCase.drawings;
    EXPECT_EQ(p.screen.row, 16) << testCase.drawings;
    EXPECT_EQ(p.screen.column, 1) << testCase.drawings;
  }
}

// A break comes wherever the drawing stands: at any cell of the caption's, the bar's or the
// next row, "*Break*" goes there and ends its row, and the prompt below stands alone on its
// row, with nothing of the bar behind either text.
TEST(ProgressBar, ABreakWhileTheBarIsDrawnLeavesItsTextsClean) {
  const std::string breakText = "*Break*";
  const std::string prompt = "Hit any key to return to system";
  for (int row = 14; row <= 16; ++row) {
    for (int column = 1; column <= 80; ++column) {
      std::string label = "row " + std::to_string(row) + ", column " + std::to_string(column);
      Program p = makeTestProgram();
      ProgressBar bar;
      for (int n = 0; n < 3; ++n) drawProgressBar(p, bar);
      std::vector<std::string> before;
      for (int r = 1; r <= 24; ++r) before.push_back(screenRow(p, r));
      locate(p, row, column);
      reportBreak(p, CtrlBreak{});

      // Where "*Break*" no longer fits on the row it goes to the next, as all text does.
      bool fits = column + static_cast<int>(breakText.size()) - 1 <= 80;
      int breakRow = fits ? row : row + 1;
      std::string breakLine = fits ? before[row - 1].substr(0, column - 1) + breakText : breakText;
      EXPECT_EQ(screenRow(p, breakRow), padRight(breakLine, 80)) << label;
      EXPECT_EQ(screenRow(p, breakRow + 1), padRight(prompt, 80)) << label;
      EXPECT_EQ(screenRow(p, breakRow + 2), std::string(80, ' ')) << label << ": the shell's row";
      for (int r = 1; r < breakRow; ++r) EXPECT_EQ(screenRow(p, r), before[r - 1]) << label;
      EXPECT_EQ(p.screen.row, breakRow + 2) << label;
      EXPECT_EQ(p.screen.column, 1) << label;
    }
  }
}

}  // namespace
