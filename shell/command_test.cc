#include "shell/command.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "base/failure.h"
#include "shell/console.h"
#include "shell/files.h"
#include "tests/support/test_program.h"

namespace {

// A stand-in interpreter: it shows its arguments, prints its line as a printf format, or
// does one of a few named things, so a test sees exactly what reached it and how.
const char* const fakeInterpreter = R"(#!/bin/sh
case "$2" in
  args*) for a in "$@"; do printf '[%s]\n' "$a"; done ;;
  split) printf 'a\r'; sleep 0.2; printf '\nb' ;;
  stderr) echo out; echo err >&2 ;;
  stdin) read x; printf 'got:%s.' "$x" ;;
  fd\ *) if [ -e /proc/$$/fd/${2#fd } ]; then echo inherited; else echo closed; fi ;;
  exit3) echo bye; exit 3 ;;
  killed) echo dying; kill -9 $$ ;;
  reported) printf 'Disk full\tdir2info.txt\n' >&3; exit 64 ;;
  status64) exit 64 ;;
  *) printf "$2" ;;
esac
)";

struct CommandFixture : ProgramInTempDir {
  std::string script = dir.path + "/fake.sh";
  CommandFixture() {
    writeFileBytes(script, fakeInterpreter);
    chmod(script.c_str(), 0755);
    setenv("COMSPEC", script.c_str(), 1);
  }
  ~CommandFixture() {
    closeAll(p);
    unsetenv("COMSPEC");
  }
};

std::string failureOf(Program& p, const std::string& line) {
  try {
    runCommand(p, line);
  } catch (const Failure& failure) {
    return failure.message;
  }
  return "(no failure)";
}

TEST(RunCommand, HandsTheLineOverAsOneArgumentWithoutAShell) {
  CommandFixture f;
  runCommand(f.p, "args dir a;b $(touch x) `touch y` > z | w");
  EXPECT_EQ(screenRowTrimmed(f.p, 1), "[/C]");
  EXPECT_EQ(screenRowTrimmed(f.p, 2), "[args dir a;b $(touch x) `touch y` > z | w]");
  EXPECT_EQ(screenRowTrimmed(f.p, 3), "");
  EXPECT_EQ(listDirectory(), "fake.sh");
}

TEST(RunCommand, ShowsTheOutputAtTheCursor) {
  struct Case {
    std::string name;
    std::string line;
    int row, column;                    // where the cursor stands before
    std::vector<std::string> expected;  // rows from `row` on, trailing blanks removed
    int cursorRow, cursorColumn;
  };
  const std::string x85(85, 'x');
  const Case cases[] = {
      {"CR LF ends a line", "a\\r\\nb", 1, 1, {"a", "b"}, 2, 2},
      {"LF alone ends a line", "a\\nb", 1, 1, {"a", "b"}, 2, 2},
      {"CR LF in two reads", "split", 1, 1, {"a", "b"}, 2, 2},
      {"lone CR goes back to column 1", "abc\\rX", 1, 1, {"Xbc"}, 1, 2},
      {"CR at the very end", "ab\\r", 1, 1, {"ab"}, 1, 1},
      {"control bytes are characters", "\\001\\007\\033", 1, 1, {"\x01\x07\x1b"}, 1, 4},
      {"tab to the next stop", "a\\tb", 1, 1, {"a       b"}, 1, 10},
      {"starts at the cursor", "hi", 5, 10, {"         hi"}, 5, 12},
      {"a long run wraps at the edge",
       x85,
       1,
       10,
       {std::string(9, ' ') + std::string(71, 'x'), std::string(14, 'x')},
       2,
       15},
      {"error output too", "stderr", 1, 1, {"out", "err"}, 3, 1},
      {"nothing to read", "stdin", 1, 1, {"got:."}, 1, 6},
      {"scrolls at the bottom", "a\\nb", 24, 1, {"b"}, 24, 2},
  };
  for (const auto& testCase : cases) {
    CommandFixture f;
    locate(f.p, testCase.row, testCase.column);
    runCommand(f.p, testCase.line);
    for (std::size_t i = 0; i < testCase.expected.size(); ++i)
      EXPECT_EQ(screenRowTrimmed(f.p, testCase.row + static_cast<int>(i)), testCase.expected[i])
          << testCase.name << ", row " << testCase.row + i;
    EXPECT_EQ(f.p.screen.row, testCase.cursorRow) << testCase.name;
    EXPECT_EQ(f.p.screen.column, testCase.cursorColumn) << testCase.name;
  }
  CommandFixture f;  // the scrolled case: "a" went up one row
  locate(f.p, 24, 1);
  runCommand(f.p, "a\\nb");
  EXPECT_EQ(screenRowTrimmed(f.p, 23), "a");
}

// A command that could not do its work must not pass for one that did: a status other
// than 0, or a death by a signal, is the failure of the step that ran it.
TEST(RunCommand, ACommandThatFailedIsAFailure) {
  struct Case {
    std::string name, line, message, file, shown;
  };
  const Case cases[] = {
      {"a status no message has", "exit3", "Command failed", "", "bye"},
      {"killed by a signal", "killed", "Command ended abnormally", "", "dying"},
      {"the report line names cause and file", "reported", "Disk full", "dir2info.txt", ""},
      {"the status alone names the cause", "status64", "Disk full", "", ""},
  };
  for (const auto& testCase : cases) {
    CommandFixture f;
    Failure failure{"(no failure)"};
    try {
      runCommand(f.p, testCase.line);
    } catch (const Failure& thrown) {
      failure = thrown;
    }
    EXPECT_EQ(failure.message, testCase.message) << testCase.name;
    EXPECT_EQ(failure.file, testCase.file) << testCase.name;
    EXPECT_EQ(screenRowTrimmed(f.p, 1), testCase.shown) << testCase.name;
  }
}

TEST(RunCommand, UsesTheInstalledInterpreterUnlessComspecNamesOne) {
  CommandFixture f;
  f.p.interpreterPath = f.script;
  setenv("COMSPEC", "", 1);  // empty counts as not set
  runCommand(f.p, "args one");
  EXPECT_EQ(screenRowTrimmed(f.p, 2), "[args one]");
}

TEST(RunCommand, OpenChannelsStayWithThisProgram) {
  CommandFixture f;
  openFile(f.p, "OUT.TXT", FileMode::appending, 1);
  runCommand(f.p, "fd " + std::to_string(f.p.channels[1].fd));
  EXPECT_EQ(screenRowTrimmed(f.p, 1), "closed");
}

TEST(RunCommand, RefusesWhatCannotRun) {
  struct Case {
    std::string name;
    const char* comspec;  // nullptr: unset
    std::string interpreterPath;
    std::string line;
    std::string message;
  };
  const std::string plainFile = "plain.txt";
  const Case cases[] = {
      {"line of 125 characters", nullptr, DOSCMD_BIN, std::string(125, 'a'),
       "Illegal function call"},
      {"COMSPEC names a missing file", "/nonexistent/interpreter", DOSCMD_BIN, "dir",
       "Illegal function call"},
      {"installed interpreter missing", nullptr, "/nonexistent/doscmd", "dir",
       "Illegal function call"},
      {"interpreter not executable", "plain.txt", DOSCMD_BIN, "dir", "Illegal function call"},
  };
  for (const auto& testCase : cases) {
    CommandFixture f;
    writeFileBytes(plainFile, "not a program\n");
    chmod(plainFile.c_str(), 0644);
    if (testCase.comspec)
      setenv("COMSPEC", testCase.comspec, 1);
    else
      unsetenv("COMSPEC");
    f.p.interpreterPath = testCase.interpreterPath;
    EXPECT_EQ(failureOf(f.p, testCase.line), testCase.message) << testCase.name;
  }
  CommandFixture f;  // 124 characters still run
  runCommand(f.p, "args" + std::string(120, 'b'));
  EXPECT_EQ(screenRowTrimmed(f.p, 2), "[args" + std::string(75, 'b'));
}

TEST(InstalledInterpreterPath, IsBesideThisProgram) {
  char self[4096];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(n, 0);
  std::string path(self, n);
  EXPECT_EQ(installedInterpreterPath(), path.substr(0, path.rfind('/')) + "/doscmd");
}

}  // namespace
