#include "reports/line_batch.h"

#include <gtest/gtest.h>

#include <string>

#include "base/failure.h"
#include "shell/files.h"
#include "tests/support/test_program.h"

namespace {

TEST(LineBatch, TheFileGetsEveryLineWithItsLineEnd) {
  TempDir dir;
  Program p = makeTestProgram();
  openFile(p, "OUT.TXT", FileMode::appending, 2);
  LineBatch batch;
  batch.channel = 2;
  addLine(p, batch, "first");
  addLine(p, batch, "");
  EXPECT_EQ(readFileBytes("OUT.TXT"), "");  // still gathered
  std::string wide(70000, 'w');
  addLine(p, batch, wide);  // a large batch goes out at once
  EXPECT_EQ(readFileBytes("OUT.TXT"), "first\r\n\r\n" + wide + "\r\n");
  EXPECT_TRUE(batch.pending.empty());
  addLine(p, batch, "last");
  flushLines(p, batch);
  EXPECT_EQ(readFileBytes("OUT.TXT"), "first\r\n\r\n" + wide + "\r\nlast\r\n");
}

TEST(LineBatch, TheWayOutWritesWhatIsPendingEvenAfterCtrlC) {
  TempDir dir;
  Program p = makeTestProgram();
  openFile(p, "OUT.TXT", FileMode::appending, 2);
  LineBatch batch;
  batch.channel = 2;
  addLine(p, batch, "kept");
  p.breakRequested = true;
  EXPECT_THROW(flushLines(p, batch), CtrlBreak);
  addLine(p, batch, "kept too");
  flushLinesQuietly(p, batch);
  EXPECT_TRUE(p.breakRequested);
  closeAll(p);
  EXPECT_EQ(readFileBytes("OUT.TXT"), "kept\r\nkept too\r\n");

  // A channel that cannot be written: nothing more fails on the way out.
  addLine(p, batch, "lost");
  flushLinesQuietly(p, batch);
  EXPECT_TRUE(batch.pending.empty());
}

}  // namespace
