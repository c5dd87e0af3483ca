// The two reports on the demo library, typed into the real program in a terminal: the
// files they write are compared with the files kept beside this test, and the main menu
// comes back after each.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/support/pty_session.h"
#include "tests/support/test_program.h"

namespace {

const std::string expectedFolder = SOURCE_DIR "/tests/e2e/reports_expected/";
const char* menuPrompt = "Enter your selection?";

PtySession startOnDemoLibrary(const TempDir& dir) {
  std::filesystem::copy(SOURCE_DIR "/demo", dir.path, std::filesystem::copy_options::recursive);
  unsetenv("COMSPEC");
  PtyOptions options;
  options.directory = dir.path;
  return startSession(options);
}

TEST(ReportsEndToEnd, BothReportsOnTheDemoLibrary) {
  TempDir dir;
  PtySession session = startOnDemoLibrary(dir);
  ASSERT_TRUE(waitForRow(session, 15, menuPrompt)) << dumpScreen(session);

  sendKeys(session, "2\r");
  ASSERT_TRUE(waitForRow(session, 7, "What is the name of your Master Directory?"))
      << dumpScreen(session);
  EXPECT_EQ(pcForegroundAt(session, 7, 1), 10);
  sendKeys(session, "master.dir\r");
  ASSERT_TRUE(waitForRow(session, 8, "(F or P)?")) << dumpScreen(session);
  sendKeys(session, "x\r");
  ASSERT_TRUE(waitForRow(session, 9, "(F or P)?")) << dumpScreen(session);
  sendKeys(session, "F\r");
  ASSERT_TRUE(waitForRow(session, 10, "What should the file be called?")) << dumpScreen(session);
  sendKeys(session, "DUPS.TXT\r");
  ASSERT_TRUE(waitForRow(session, 13, "Hit ENTER to continue...")) << dumpScreen(session);
  EXPECT_EQ(rowText(session, 13), "Hit ENTER to continue...");
  EXPECT_EQ(pcForegroundAt(session, 13, 1), 10);
  sendKeys(session, "\r");
  ASSERT_TRUE(waitForRow(session, 15, menuPrompt)) << dumpScreen(session);
  EXPECT_EQ(readFileBytes(dir.path + "/DUPS.TXT"), readFileBytes(expectedFolder + "DUPS.TXT"));

  sendKeys(session, "3\r");
  ASSERT_TRUE(waitForRow(session, 1, "What is the name of the MASTER Directory?"))
      << dumpScreen(session);
  EXPECT_EQ(pcForegroundAt(session, 1, 1), 12);
  sendKeys(session, "MASTER.DIR\r");
  ASSERT_TRUE(waitForRow(session, 2, "What would you like to call the new file?"))
      << dumpScreen(session);
  sendKeys(session, "DOWNLOAD.LST\r");
  ASSERT_TRUE(waitForRow(session, 15, menuPrompt)) << dumpScreen(session);
  EXPECT_EQ(readFileBytes(dir.path + "/DOWNLOAD.LST"),
            readFileBytes(expectedFolder + "DOWNLOAD.LST"));
  // The master directory is only read.
  EXPECT_EQ(readFileBytes(dir.path + "/MASTER.DIR"), readFileBytes(SOURCE_DIR "/demo/MASTER.DIR"));

  sendKeys(session, "4\r");
  ASSERT_TRUE(waitForExit(session)) << dumpScreen(session);
  EXPECT_EQ(session.exitStatus, 0);
}

}  // namespace
