// The two reports on the demo library, typed into the real program in a terminal: the
// files they write are compared with the files kept beside this test, and the main menu
// comes back after each.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/pty_session.h"
#include "tests/support/test_program.h"

namespace {

const std::string expectedFolder = SOURCE_DIR "/tests/e2e/reports_expected/";
const char* menuPrompt = "Enter your selection?";

PtySession startOnDemoLibrary(const TempDir& dir, std::vector<std::string> environment = {}) {
  std::filesystem::copy(SOURCE_DIR "/demo", dir.path, std::filesystem::copy_options::recursive);
  unsetenv("COMSPEC");
  PtyOptions options;
  options.directory = dir.path;
  options.environment = std::move(environment);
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

// With no printer named and no /dev/lp0, the report goes to the spooler's default printer:
// a stand-in lp first on PATH records each job. The whole report is one job, its lines as
// the device would get them; what lp says does not reach the screen; a spooler that
// refuses the job ends the program with the failure report.
TEST(ReportsEndToEnd, TheDuplicateReportGoesToTheSpooler) {
  struct stat device;
  if (lstat("/dev/lp0", &device) == 0) GTEST_SKIP() << "this machine has /dev/lp0";
  struct Case {
    const char* name;
    int lpStatus;
    const char* shown;  // what the screen shows once lp has run
  };
  const Case cases[] = {
      {"the spooler takes the job", 0, menuPrompt},
      {"the spooler refuses the job", 1, "Device fault while searching for duplicate files (lp)"},
  };
  for (const Case& testCase : cases) {
    TempDir dir;
    std::string spooler = dir.path + "/spooler";
    std::filesystem::create_directory(spooler);
    // lp says its piece and then holds on a little, so that what it said would still be
    // on the screen when the test looks.
    writeFileBytes(spooler + "/lp", "#!/bin/sh\ncat >> '" + spooler +
                                        "/job'\necho 'request id is office-1 (1 file(s))'\n"
                                        "echo 'lp: refused' >&2\necho \"$#\" >> '" +
                                        spooler + "/runs'\nsleep 1\nexit " +
                                        std::to_string(testCase.lpStatus) + "\n");
    chmod((spooler + "/lp").c_str(), 0755);
    const char* path = std::getenv("PATH");
    PtySession session = startOnDemoLibrary(
        dir, {"QEXUPDATE_PRINTER", "PATH=" + spooler + ":" + (path ? path : "/usr/bin:/bin")});
    ASSERT_TRUE(waitForRow(session, 15, menuPrompt)) << testCase.name << "\n"
                                                     << dumpScreen(session);
    sendKeys(session, "2\r");
    ASSERT_TRUE(waitForRow(session, 7, "What is the name of your Master Directory?"))
        << testCase.name << "\n"
        << dumpScreen(session);
    sendKeys(session, "MASTER.DIR\rP\r");
    ASSERT_TRUE(waitForText(session, "Hit ENTER to continue...")) << testCase.name << "\n"
                                                                  << dumpScreen(session);
    sendKeys(session, "\r");
    ASSERT_TRUE(waitUntil(session, [&] { return fileExists(spooler + "/runs"); }))
        << testCase.name << "\n"
        << dumpScreen(session);
    EXPECT_FALSE(waitForText(session, "request id", 300)) << testCase.name;
    EXPECT_FALSE(waitForText(session, "refused", 10)) << testCase.name;
    ASSERT_TRUE(waitForText(session, testCase.shown)) << testCase.name << "\n"
                                                      << dumpScreen(session);
    EXPECT_EQ(readFileBytes(spooler + "/runs"), "0\n") << testCase.name << ": one job, no -d";
    EXPECT_EQ(readFileBytes(spooler + "/job"), readFileBytes(expectedFolder + "DUPS.TXT"))
        << testCase.name;
    if (testCase.lpStatus == 0) {
      sendKeys(session, "4\r");
    } else {
      ASSERT_TRUE(waitForText(session, "Hit any key to return to system")) << testCase.name;
      ASSERT_TRUE(typeUntilExit(session, "x")) << testCase.name << "\n" << dumpScreen(session);
    }
    ASSERT_TRUE(waitForExit(session)) << testCase.name << "\n" << dumpScreen(session);
    // A refused job ends in the failure report, which a script must not take for success.
    EXPECT_EQ(session.exitStatus, testCase.lpStatus == 0 ? 0 : 1) << testCase.name;
  }
}

}  // namespace
