#include "reports/line_batch.h"

#include <gtest/gtest.h>

#include <string>

#include "base/failure.h"
#include "shell/files.h"
#include "tests/support/test_program.h"

namespace {

TEST(LineBatch, TheFileGetsEveryLineWithItsLineEnd) {
  ProgramInTempDir t;
  openFile(t.p, "OUT.TXT", FileMode::appending, 2);
  LineBatch batch;
  batch.channel = 2;
  addLine(t.p, batch, "first");
  addLine(t.p, batch, "");
  EXPECT_EQ(readFileBytes("OUT.TXT"), "");  // still gathered
  std::string wide(70000, 'w');
  addLine(t.p, batch, wide);  // a large batch goes out at once
  EXPECT_EQ(readFileBytes("OUT.TXT"), "first\r\n\r\n" + wide + "\r\n");
  EXPECT_TRUE(batch.pending.empty());
  addLine(t.p, batch, "last");
  flushLines(t.p, batch);
  closeAll(t.p);  // the file layer gathers small writes until the job closes its files
  EXPECT_EQ(readFileBytes("OUT.TXT"), "first\r\n\r\n" + wide + "\r\nlast\r\n");
}

TEST(LineBatch, TheWayOutWritesWhatIsPendingEvenAfterCtrlC) {
  ProgramInTempDir t;
  openFile(t.p, "OUT.TXT", FileMode::appending, 2);
  LineBatch batch;
  batch.channel = 2;
  addLine(t.p, batch, "kept");
  t.p.breakRequested = true;
  EXPECT_THROW(flushLines(t.p, batch), CtrlBreak);
  addLine(t.p, batch, "kept too");
  flushLinesQuietly(t.p, batch);
  EXPECT_TRUE(t.p.breakRequested);
  closeAll(t.p);
  EXPECT_EQ(readFileBytes("OUT.TXT"), "kept\r\nkept too\r\n");

  // A channel that cannot be written: nothing more fails on the way out.
  addLine(t.p, batch, "lost");
  flushLinesQuietly(t.p, batch);
  EXPECT_TRUE(batch.pending.empty());
}

}  // namespace
