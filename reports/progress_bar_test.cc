#include "reports/progress_bar.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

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

}  // namespace
