// Whole updates typed into the real program in a terminal: the new master directory and the
// not-found list are compared with the files kept beside this test, the temporary files are
// gone and the main menu is back; a Ctrl-C in the middle of the merge loses nothing.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/fault/fault_layer.h"
#include "tests/support/pty_session.h"
#include "tests/support/test_program.h"

namespace {

const std::string expectedFolder = SOURCE_DIR "/tests/e2e/update_expected/";
const char* menuPrompt = "Enter your selection?";
const std::string demoFiles = "DIRLIST MASTER.DIR files";

// The expected file with the run's date put in for the placeholder MM-DD-YY.
std::string expectedFile(const std::string& name) {
  std::string text = readFileBytes(expectedFolder + name);
  for (std::size_t at = text.find("MM-DD-YY"); at != std::string::npos;
       at = text.find("MM-DD-YY", at))
    text.replace(at, 8, todayShort());
  return text;
}

// What the merge alone writes: the expected file up to its first added line.
std::string mergedPart(const std::string& full) {
  std::size_t added = full.find("<description unavailable>");
  if (added == std::string::npos) return full;
  return full.substr(0, full.rfind("\r\n", added) + 2);
}

PtySession startIn(const TempDir& dir) {
  unsetenv("COMSPEC");
  PtyOptions options;
  options.directory = dir.path;
  return startSession(options);
}

// As startIn, with the first write to the file held until a key is typed; the marker file
// shows when the hold has begun.
PtySession startHeldIn(const TempDir& dir, const std::string& file, const std::string& marker) {
  unsetenv("COMSPEC");
  // The programs may be built with AddressSanitizer, which refuses to start behind a
  // preloaded library unless told not to look.
  const char* current = std::getenv("ASAN_OPTIONS");
  std::string options = current ? current : "";
  if (options.find("verify_asan_link_order") == std::string::npos)
    setenv("ASAN_OPTIONS",
           (options.empty() ? "" : options + ":").append("verify_asan_link_order=0").c_str(), 1);
  PtyOptions start;
  start.directory = dir.path;
  start.environment = {"LD_PRELOAD=" FAULT_LAYER_PATH, FAULT_HOLD_VARIABLE "=" + file,
                       FAULT_HELD_VARIABLE "=" + marker};
  return startSession(start);
}

struct UpdateAnswers {
  std::string indexType;  // "" takes the default
  std::string memoryType;
  std::string extraFiles;  // the answer to the extra-file question
};

// One update from the main menu back to the main menu. Returns false (with the screen in
// the message) when a prompt did not come.
::testing::AssertionResult runOneUpdate(PtySession& session, const UpdateAnswers& answers) {
  struct Step {
    const char* prompt;
    std::string answer;
  };
  const Step steps[] = {
      {menuPrompt, "1"},
      {"Enter the name of the MASTER Directory file", ""},
      {"Enter the name of the list of Directories", ""},
      {"Enter the name of the New file to be created", ""},
      {"What catagory would like the new files to be placed in", ""},
      {"What is the starting position of the catagory code", ""},
      {"Enter the index type (2=fast/1=slow)", answers.indexType},
      {"Enter memory type (1=512 or less/2=over 512)", answers.memoryType},
      {"Hit ENTER to Continue...", ""},
      {"Would you like to search the hard drive for extra files", answers.extraFiles},
  };
  // A new file that holds lines already is added to only when the keeper says so.
  const bool adding = !readFileBytes("MASTER.NEW").empty();
  for (const Step& step : steps) {
    if (!waitForText(session, step.prompt, 60000))
      return ::testing::AssertionFailure() << "no prompt \"" << step.prompt << "\"\n"
                                           << dumpScreen(session);
    sendKeys(session, step.answer + "\r");
    if (adding && step.prompt == steps[3].prompt) {
      if (!waitForText(session, "MASTER.NEW already holds lines", 60000) ||
          !waitForText(session, "Add this run's lines to it (Y/N)?", 60000))
        return ::testing::AssertionFailure() << "no question\n" << dumpScreen(session);
      sendKeys(session, "y\r");
    }
  }
  if (!waitForRow(session, 15, menuPrompt, 60000))
    return ::testing::AssertionFailure() << "the menu did not come back\n" << dumpScreen(session);
  return ::testing::AssertionSuccess();
}

void quit(PtySession& session) {
  sendKeys(session, "4\r");
  ASSERT_TRUE(waitForExit(session, 30000)) << dumpScreen(session);
  EXPECT_EQ(session.exitStatus, 0);
}

TEST(UpdateEndToEnd, UpdatesOnTheDemoLibrary) {
  struct UpdateCase {
    const char* name;
    std::string directoryList;  // "" keeps the demo's
    std::vector<UpdateAnswers> runs;
    std::string newFile;
    std::string notFound;
  };
  const std::string full = expectedFile("MASTER.NEW");
  const std::string notFound = expectedFile("fnfound.lst");
  // Listed in reverse, the text area comes first; sorting brings the added lines back in order.
  const std::string reversedList = "files/text\r\nfiles/util\r\nfiles/games\r\n";
  const UpdateCase cases[] = {
      {"Enter at every prompt and yes", "", {{"", "", "y"}}, full, notFound},
      {"a second run appends behind the first",
       "",
       {{"", "", "y"}, {"", "", "Yes"}},
       full + full,
       notFound + notFound},
      {"no extra-file search without yes", "", {{"", "", "n"}}, mergedPart(full), notFound},
      {"index and memory type 2 give the same entries in sorted order",
       reversedList,
       {{"2", "2", "y"}},
       full,
       notFound},
      {"a directory list written on Linux, with LF line ends",
       "files/games\nfiles/util\nfiles/text\n",
       {{"", "", "y"}},
       full,
       notFound},
  };
  for (const UpdateCase& testCase : cases) {
    TempDir dir;
    std::filesystem::copy(SOURCE_DIR "/demo", dir.path, std::filesystem::copy_options::recursive);
    if (!testCase.directoryList.empty()) writeFileBytes("DIRLIST", testCase.directoryList);
    const std::string master = readFileBytes("MASTER.DIR");
    PtySession session = startIn(dir);
    for (const UpdateAnswers& answers : testCase.runs)
      ASSERT_TRUE(runOneUpdate(session, answers)) << testCase.name;
    EXPECT_EQ(readFileBytes("MASTER.NEW"), testCase.newFile) << testCase.name;
    EXPECT_EQ(readFileBytes("fnfound.lst"), testCase.notFound) << testCase.name;
    EXPECT_EQ(readFileBytes("MASTER.DIR"), master) << testCase.name;
    // No temporary file is left behind.
    EXPECT_EQ(listDirectory(), "DIRLIST MASTER.DIR MASTER.NEW files fnfound.lst") << testCase.name;
    quit(session);
  }
}

// A library big enough that the merge takes a while: files in three areas, and a master
// directory naming each many times, with entries for files that are gone between them.
void writeLargeLibrary() {
  const char* areas[] = {"area1", "area2", "area3"};
  std::string directoryList;
  std::vector<std::string> names;
  for (int area = 0; area < 3; ++area) {
    std::filesystem::create_directory(areas[area]);
    directoryList += std::string(areas[area]) + "\r\n";
    for (int n = 0; n < 200; ++n) {
      char name[16];
      std::snprintf(name, sizeof name, "%c%s%03d.DAT", 'A' + (n % 26), area == 0 ? "F" : "G",
                    area * 200 + n);
      names.push_back(name);
      writeFileBytes(std::string(areas[area]) + "/" + name, std::string(n + 1, 'x'));
    }
  }
  writeFileBytes("DIRLIST", directoryList);
  std::string master;
  for (int round = 0; round < 40; ++round) {
    master += "  Round " + std::to_string(round) + " of the catalogue.\r\n";
    for (std::size_t i = 0; i < names.size(); ++i) {
      char line[128];
      std::snprintf(line, sizeof line, "%-13s%8d  01-01-90  Generated entry%28sUPL",
                    names[i].c_str(), static_cast<int>(i), "");
      master += std::string(line) + "\r\n";
      if (i % 7 == 0) {
        std::snprintf(line, sizeof line, "GONE%04d.ZIP %8d  02-02-90  Gone%39sUPL",
                      static_cast<int>(i), 1000 + static_cast<int>(i), "");
        master += std::string(line) + "\r\n";
      }
    }
  }
  writeFileBytes("MASTER.DIR", master);
}

// A missing directory list or master directory is found right after the dialogue, before
// anything runs: the failure report names the file (and says how a catalogue starts from
// nothing), nothing is made in the folder, and the program exits with status 1.
TEST(UpdateEndToEnd, AMissingFileEndsWithTheFailureReport) {
  const struct {
    const char* name;
    const char* present;
    const char* report;
  } cases[] = {
      {"no directory list", "MASTER.DIR", "File not found at the start of the update (DIRLIST)"},
      {"no master directory", "DIRLIST",
       "MASTER.DIR is not there; to start a catalogue from nothing, make it an empty"},
  };
  for (const auto& testCase : cases) {
    TempDir dir;
    writeFileBytes(testCase.present, ".\r\n");
    PtySession session = startIn(dir);
    ASSERT_TRUE(waitForRow(session, 15, menuPrompt)) << testCase.name << "\n"
                                                     << dumpScreen(session);
    sendKeys(session, "1\r\r\r\r\r\r\r\r");
    ASSERT_TRUE(waitForText(session, testCase.report)) << testCase.name << "\n"
                                                       << dumpScreen(session);
    ASSERT_TRUE(waitForText(session, "Hit any key to return to system")) << testCase.name;
    ASSERT_TRUE(typeUntilExit(session, "x")) << testCase.name << "\n" << dumpScreen(session);
    EXPECT_EQ(session.exitStatus, 1) << testCase.name;
    EXPECT_EQ(listDirectory(), testCase.present) << testCase.name;
  }
}

// Answers the dialogue with Enter everywhere and waits for the failure report's message.
::testing::AssertionResult updateUntilReport(PtySession& session, const std::string& report) {
  if (!waitForRow(session, 15, menuPrompt))
    return ::testing::AssertionFailure() << "no menu\n" << dumpScreen(session);
  sendKeys(session, "1\r\r\r\r\r\r\r\r");
  if (!waitForText(session, report))
    return ::testing::AssertionFailure() << "no \"" << report << "\"\n" << dumpScreen(session);
  return ::testing::AssertionSuccess();
}

void endAfterReport(PtySession& session) {
  ASSERT_TRUE(waitForText(session, "Hit any key to return to system")) << dumpScreen(session);
  ASSERT_TRUE(typeUntilExit(session, "x")) << dumpScreen(session);
}

// A FIFO where a command's output goes would hold the command, and the update behind it,
// for ever: the command refuses it, and the update ends with the report.
TEST(UpdateEndToEnd, ACommandThatCannotWriteItsOutputEndsTheUpdate) {
  TempDir dir;
  std::filesystem::copy(SOURCE_DIR "/demo", dir.path, std::filesystem::copy_options::recursive);
  ASSERT_EQ(mkfifo("NULL", 0666), 0);
  PtySession session = startIn(dir);
  ASSERT_TRUE(
      updateUntilReport(session, "Path/File access error while listing the directories (NULL)"));
  endAfterReport(session);
  EXPECT_FALSE(fileExists("MASTER.NEW"));
  EXPECT_FALSE(fileExists("fnfound.lst"));
}

// A command that hangs (a dead network mount in the directory list) gives way to Ctrl-C,
// SIGINT, SIGTERM and SIGHUP at once, and nothing of it is left running.
TEST(UpdateEndToEnd, ABreakEndsARunningCommand) {
  struct BreakCase {
    const char* name;
    int signal;  // 0: Ctrl-C typed
  };
  const BreakCase cases[] = {
      {"Ctrl-C", 0}, {"SIGINT", SIGINT}, {"SIGTERM", SIGTERM}, {"SIGHUP", SIGHUP}};
  for (const BreakCase& testCase : cases) {
    TempDir dir;
    writeFileBytes("DIRLIST", ".\r\n");
    writeFileBytes("MASTER.DIR", "");
    std::string hanging = dir.path + "/hang.sh";
    writeFileBytes(hanging, "#!/bin/sh\necho $$ > \"" + dir.path + "/pid\"\nexec sleep 60\n");
    chmod(hanging.c_str(), 0755);
    PtyOptions options;
    options.directory = dir.path;
    options.environment = {"COMSPEC=" + hanging};
    PtySession session = startSession(options);
    ASSERT_TRUE(waitForRow(session, 15, menuPrompt)) << testCase.name;
    sendKeys(session, "1\r\r\r\r\r\r\r\r");
    ASSERT_TRUE(waitUntil(session, [] { return fileExists("pid"); })) << testCase.name;
    pid_t command = std::stoi(readFileBytes("pid"));
    if (testCase.signal == 0)
      sendKeys(session, "\x03");
    else
      kill(session.pid, testCase.signal);
    if (testCase.signal == SIGHUP) {
      EXPECT_TRUE(waitForExit(session, 5000)) << testCase.name << "\n" << dumpScreen(session);
    } else {
      EXPECT_TRUE(waitForText(session, "*Break*", 5000)) << testCase.name << "\n"
                                                         << dumpScreen(session);
      endAfterReport(session);
    }
    EXPECT_TRUE(kill(command, 0) != 0 && errno == ESRCH) << testCase.name << ": still running";
  }
}

TEST(UpdateEndToEnd, CtrlCInTheMergeLosesNothing) {
  // The full result, from an update that runs to its end.
  std::string fullNew, fullNotFound;
  {
    TempDir dir;
    writeLargeLibrary();
    PtySession session = startIn(dir);
    ASSERT_TRUE(runOneUpdate(session, {"", "", "n"}));
    quit(session);
    fullNew = readFileBytes("MASTER.NEW");
    fullNotFound = readFileBytes("fnfound.lst");
  }
  ASSERT_FALSE(fullNew.empty());

  TempDir dir;
  writeLargeLibrary();
  const std::string master = readFileBytes("MASTER.DIR");
  // The merge is held at its first write to MASTER.NEW until the Ctrl-C is there, so the
  // break lands in the middle of the merge however fast or slow the machine is.
  const std::string held =
      dir.path + "/../" + std::filesystem::path(dir.path).filename().string() + ".held";
  PtySession session = startHeldIn(dir, "MASTER.NEW", held);
  ASSERT_TRUE(waitForRow(session, 15, menuPrompt)) << dumpScreen(session);
  sendKeys(session, "1\r\r\r\r\r\r\r\r");
  ASSERT_TRUE(waitUntil(
      session, [&] { return fileExists(held); }, 60000))
      << "the merge did not reach its first write\n"
      << dumpScreen(session);
  std::filesystem::remove(held);
  sendKeys(session, "\x03");
  ASSERT_TRUE(waitForText(session, "*Break*")) << dumpScreen(session);
  ASSERT_TRUE(waitForText(session, "Hit any key to return to system")) << dumpScreen(session);
  EXPECT_FALSE(waitForText(session, "Hit ENTER to Continue...", 100));
  ASSERT_TRUE(typeUntilExit(session, "x")) << dumpScreen(session);

  EXPECT_EQ(readFileBytes("MASTER.DIR"), master);
  const std::string partNew = readFileBytes("MASTER.NEW");
  const std::string partNotFound = readFileBytes("fnfound.lst");
  EXPECT_FALSE(partNew.empty());
  EXPECT_LT(partNew.size(), fullNew.size()) << "the merge ended before the break";
  EXPECT_EQ(fullNew.compare(0, partNew.size(), partNew), 0) << "not a prefix of the full result";
  EXPECT_EQ(partNew.substr(partNew.size() - 2), "\r\n");
  EXPECT_EQ(fullNotFound.compare(0, partNotFound.size(), partNotFound), 0);
  // The break leaves the buckets and listings; the next update's cleanup removes them.
  EXPECT_NE(listDirectory(), "DIRLIST MASTER.DIR MASTER.NEW area1 area2 area3 fnfound.lst");

  PtySession next = startIn(dir);
  ASSERT_TRUE(runOneUpdate(next, {"", "", "n"}));
  EXPECT_EQ(listDirectory(), "DIRLIST MASTER.DIR MASTER.NEW area1 area2 area3 fnfound.lst");
  EXPECT_EQ(readFileBytes("MASTER.NEW"), partNew + fullNew);
  quit(next);
}

}  // namespace
