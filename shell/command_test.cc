#include "shell/command.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/failure.h"
#include "shell/console.h"
#include "shell/files.h"
#include "shell/folder_lock.h"
#include "tests/support/test_program.h"

namespace {

// A stand-in interpreter: it shows its arguments, prints its line as a printf format, or
// does one of a few named things, so a test sees exactly what reached it and how.
const char* const fakeInterpreter = R"sh(#!/bin/sh
case "$2" in
  args*) for a in "$@"; do printf '[%s]\n' "$a"; done ;;
  split) printf 'a\r'; sleep 0.2; printf '\nb' ;;
  stderr) echo out; echo err >&2 ;;
  stdin) read x; printf 'got:%s.' "$x" ;;
  fd\ *) case "$(readlink /proc/$$/fd/${2#fd })" in *OUT.TXT) echo inherited ;; *) echo closed ;; esac ;;
  exit3) echo bye; exit 3 ;;
  killed) echo dying; kill -9 $$ ;;
  reported) printf 'Disk full\tdir2info.txt\n' >&3; exit 64 ;;
  status64) exit 64 ;;
  ignored) sed -n 's/^SigIgn:[[:space:]]*//p' /proc/$$/status ;;
  hold) exec 5>alive; (exec 5>&-; read x < release) & echo "$$" >&5; read x < held ;;
  *) printf "$2" ;;
esac
)sh";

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

// A program started with a signal ignored (nohup, a shell's background job) keeps it
// ignored, and so does every command it runs; the others reach the command as usual.
TEST(RunCommand, ASignalIgnoredFromTheStartStaysIgnoredInTheCommand) {
  struct Case {
    const char* name;
    std::vector<int> ignored;
  };
  const Case cases[] = {
      {"nothing ignored", {}},
      {"as nohup starts it", {SIGHUP}},
      {"as a shell's background job", {SIGINT, SIGQUIT}},
      {"all four", {SIGHUP, SIGINT, SIGQUIT, SIGTERM}},
  };
  for (const Case& testCase : cases) {
    CommandFixture f;
    struct sigaction ignore {
    }, before[4];
    ignore.sa_handler = SIG_IGN;
    const int signals[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM};
    for (int i = 0; i < 4; ++i) sigaction(signals[i], nullptr, &before[i]);
    for (int signal : testCase.ignored) sigaction(signal, &ignore, nullptr);
    runCommand(f.p, "ignored");
    for (int i = 0; i < 4; ++i) sigaction(signals[i], &before[i], nullptr);
    unsigned long long mask = std::stoull(screenRowTrimmed(f.p, 1), nullptr, 16);
    for (int signal : signals) {
      bool wanted = std::find(testCase.ignored.begin(), testCase.ignored.end(), signal) !=
                    testCase.ignored.end();
      EXPECT_EQ((mask >> (signal - 1)) & 1, wanted ? 1u : 0u)
          << testCase.name << ": signal " << signal;
    }
  }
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

// A guard for a test whose event never comes when the fault is there: the wait ends the
// moment the event comes, so no passing run depends on how fast the machine is.
constexpr int faultGuardMs = 30000;

// What the descriptor holds up to its end (every writer gone), or "(still open)" when the
// guard runs out first.
std::string readUntilEveryWriterIsGone(int fd) {
  std::string bytes;
  for (;;) {
    pollfd watched{fd, POLLIN, 0};
    if (poll(&watched, 1, faultGuardMs) <= 0) return bytes + "(still open)";
    char chunk[256];
    ssize_t n = read(fd, chunk, sizeof chunk);
    if (n == 0) return bytes;
    if (n > 0) bytes.append(chunk, static_cast<std::size_t>(n));
  }
}

std::string lockFailure(Program& p) {
  try {
    lockFolder(p);
  } catch (const Failure& failure) {
    return failure.message;
  }
  unlockFolder(p);
  return "(locked)";
}

// The folder's lock, taken once it is free (or the guard runs out).
bool lockWhenFree(Program& p) {
  for (int waited = 0; waited < faultGuardMs; waited += 10) {
    if (lockFailure(p) == "(locked)") return true;
    poll(nullptr, 0, 10);
  }
  return false;
}

// A job killed outright (no handler runs) takes its command with it, and the folder stays
// locked as long as any process of the job is alive: here one the command started, which
// nothing ties to the job, holds on until the test lets it go.
TEST(RunCommand, ACommandNeverOutlivesItsJobAndTheLockLastsWhileAnyOfItLives) {
  // The lock on a descriptor of its own, and on descriptor 3, the number the command's
  // report line is moved to.
  for (bool lockOnReportDescriptor : {false, true}) {
    std::string label = lockOnReportDescriptor ? "lock on descriptor 3" : "lock on descriptor 20";
    CommandFixture f;
    for (const char* fifo : {"alive", "held", "release"}) ASSERT_EQ(mkfifo(fifo, 0600), 0) << fifo;
    // Every process of the command holds the write end of "alive" but the one left behind.
    int alive = open("alive", O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(alive, 0);
    pid_t job = fork();
    ASSERT_GE(job, 0);
    if (job == 0) {
      Program q = makeTestProgram();
      setenv("COMSPEC", f.script.c_str(), 1);
      lockFolder(q);
      // The lock on a number of the test's choosing: the script's own descriptor 5 must not
      // be it.
      int lock = !lockOnReportDescriptor ? fcntl(q.folderLock, F_DUPFD_CLOEXEC, 20)
                 : q.folderLock == 3     ? 3
                                         : dup3(q.folderLock, 3, O_CLOEXEC);
      if (lock < 0) _exit(1);
      if (lock != q.folderLock) close(q.folderLock);
      q.folderLock = lock;
      runCommand(q, "hold");
      _exit(0);
    }
    // The command says its process id once it runs, and then waits on "held" for ever.
    pollfd watched{alive, POLLIN, 0};
    ASSERT_EQ(poll(&watched, 1, faultGuardMs), 1) << label << ": the command never started";
    char said[32] = {};
    ASSERT_GT(read(alive, said, sizeof said - 1), 0) << label;
    pid_t command = static_cast<pid_t>(std::atoi(said));
    ASSERT_GT(command, 0) << label;

    EXPECT_EQ(lockFailure(f.p), "Another update is running in this folder")
        << label << ": job alive";
    ASSERT_EQ(kill(job, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(waitpid(job, &status, 0), job);
    EXPECT_EQ(readUntilEveryWriterIsGone(alive), "") << label << ": the command outlived its job";
    EXPECT_EQ(lockFailure(f.p), "Another update is running in this folder")
        << label << ": a process of the job is still alive";

    int release = open("release", O_WRONLY | O_CLOEXEC);  // meets the one left behind
    ASSERT_GE(release, 0) << label;
    close(release);  // its read ends, and so does it
    EXPECT_TRUE(lockWhenFree(f.p)) << label << ": the lock outlived every process of the job";
    kill(-command, SIGKILL);  // whatever a failed expectation left behind
    close(alive);
  }
}

}  // namespace
