// The sort of an input larger than its run bound: sorted in runs written beside it and
// merged, in the same order as a sort in memory, and the runs removed on every way out. The
// bound is set small (DOSCMD_SORT_RUN_BYTES) so that a few lines make many runs.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/test_program.h"

namespace {

struct SortRun {
  int status = -1;  // the exit status, or 128 + the signal that ended it
};

// Runs "doscmd /C line" with the run bound given ("" for the default), standard input
// from the file named (or /dev/null), and files limited to fileLimit bytes when given.
SortRun runSort(const std::string& line, const std::string& bound,
                const std::string& inputFile = "", long fileLimit = -1) {
  pid_t child = fork();
  if (child == 0) {
    int input = open(inputFile.empty() ? "/dev/null" : inputFile.c_str(), O_RDONLY);
    int devNull = open("/dev/null", O_RDWR);
    dup2(input, 0);
    dup2(devNull, 1);
    if (fileLimit >= 0) {
      signal(SIGXFSZ, SIG_IGN);
      struct rlimit limit = {static_cast<rlim_t>(fileLimit), static_cast<rlim_t>(fileLimit)};
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    if (bound.empty())
      unsetenv("DOSCMD_SORT_RUN_BYTES");
    else
      setenv("DOSCMD_SORT_RUN_BYTES", bound.c_str(), 1);
    execl(DOSCMD_BIN, "doscmd", "/C", line.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(child, &status, 0);
  SortRun run;
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return run;
}

// The names of run files left in the current folder.
std::vector<std::string> runsLeft() {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(".")) {
    std::string name = entry.path().filename().string();
    if (name.rfind("SORTRUN.", 0) == 0) names.push_back(name);
  }
  return names;
}

// Lines that differ only in the case of their letters, which spells out where each came
// in: only a stable sort keeps equal keys in that order, across runs too.
std::string numberedLines(const std::string& key, int from, int count) {
  std::string lines;
  for (int i = from; i < from + count; ++i) {
    std::string line = key;
    for (int bit = 0; bit < 7; ++bit) line += static_cast<char>(((i >> bit) & 1 ? 'A' : 'a') + bit);
    lines += line + "\r\n";
  }
  return lines;
}

TEST(DoscmdSortRuns, SortsInRunsInTheSameOrderAsInMemory) {
  struct Case {
    std::string name;
    std::string options;
    std::string input;
    std::string sorted;
  };
  std::string manyIn, manyOut, later;
  for (int i = 0; i < 60; ++i) {
    std::string line = numberedLines(i % 3 == 0 ? "zz " : "ab ", i, 1);
    manyIn += line;
    (i % 3 == 0 ? later : manyOut) += line;
  }
  manyOut += later;
  std::string reversedOut;
  for (int i = 0; i < 60; ++i)
    if (i % 3 == 0) reversedOut += numberedLines("zz ", i, 1);
  for (int i = 0; i < 60; ++i)
    if (i % 3 != 0) reversedOut += numberedLines("ab ", i, 1);
  // Lines of 100 bytes, so that a read of 65,536 bytes ends inside one.
  std::string acrossIn, acrossOut;
  for (int i = 0; i < 1500; ++i) {
    char line[101];
    std::snprintf(line, sizeof line, "%05d%093d\r\n", (i * 7919) % 1500, i);
    acrossIn += line;
  }
  std::vector<std::string> acrossLines;
  for (std::size_t at = 0; at < acrossIn.size(); at += 100)
    acrossLines.push_back(acrossIn.substr(at, 100));
  std::stable_sort(acrossLines.begin(), acrossLines.end());
  for (const std::string& line : acrossLines) acrossOut += line;
  const std::vector<Case> cases = {
      {"a run that fills its bound exactly ends at a line end", "", acrossIn, acrossOut},
      {"equal keys keep their order across runs", "", manyIn, manyOut},
      {"reversed, equal keys still in input order", " /R", manyIn, reversedOut},
      {"case ignored", "", "b\r\nA\r\na\r\nB\r\nab\r\n", "A\r\na\r\nab\r\nb\r\nB\r\n"},
      {"from a column on", " /+3", "xxb\r\nyya\r\nzzc\r\naa\r\n", "aa\r\nyya\r\nxxb\r\nzzc\r\n"},
      {"LF lines and a last line without end", "", "zeta\nAlpha\r\nalpha",
       "Alpha\r\nalpha\r\nzeta\r\n"},
      {"end-of-file mark ends the input", "",
       "zeta\r\nalpha\r\n\x1a"
       "beta\r\n",
       "alpha\r\nzeta\r\n"},
      {"a line longer than the bound", "",
       std::string(90, 'q') + "\r\nb\r\n" + std::string(70, 'a') + "\r\n",
       std::string(70, 'a') + "\r\nb\r\n" + std::string(90, 'q') + "\r\n"},
      {"a CR kept inside a line", "", "b\rx\r\na\r\r\n", "a\r\r\nb\rx\r\n"},
      {"empty input", "", "", ""},
      {"more runs than are merged at once", "",
       numberedLines("k", 0, 128) + numberedLines("a", 0, 30),
       numberedLines("a", 0, 30) + numberedLines("k", 0, 128)},
  };
  // A typed file, however long the pipe before it, and a redirected input are read by the
  // sort itself; a redirection takes the place of what the stage before hands on; standard
  // input is a descriptor.
  const std::vector<std::string> ways = {"type in.txt|sort%s>out.txt",
                                         "sort%s<in.txt>out.txt",
                                         "type other.txt|type in.txt|sort%s>out.txt",
                                         "type other.txt|sort%s<in.txt>out.txt",
                                         "echo other|sort%s<in.txt>out.txt",
                                         "sort%s>out.txt"};
  for (const Case& testCase : cases) {
    for (const std::string& way : ways) {
      for (const std::string bound : {"", "1", "7", "40", "200", "65536"}) {
        TempDir dir;
        writeFileBytes("in.txt", testCase.input);
        writeFileBytes("other.txt", "zz\r\nother\r\n");
        std::string line = way;
        line.replace(line.find("%s"), 2, testCase.options);
        bool fromStandardInput = way.find("in.txt") == std::string::npos;
        SortRun run = runSort(line, bound, fromStandardInput ? "in.txt" : "");
        std::string label =
            testCase.name + ", " + line + ", bound " + (bound.empty() ? "default" : bound);
        EXPECT_EQ(run.status, 0) << label;
        EXPECT_EQ(readFileBytes("out.txt"), testCase.sorted) << label;
        EXPECT_TRUE(runsLeft().empty()) << label;
      }
    }
  }
}

// A sort that cannot write its output or its runs fails, and leaves no run behind.
TEST(DoscmdSortRuns, AFailedSortLeavesNoRunBehind) {
  struct Case {
    const char* name;
    long fileLimit;
  };
  const Case cases[] = {
      {"no room for the first run", 0},
      {"room for the runs but not the output", 150},
  };
  for (const Case& testCase : cases) {
    TempDir dir;
    writeFileBytes("in.txt", numberedLines("key ", 0, 100));
    SortRun run = runSort("sort>out.txt", "50", "in.txt", testCase.fileLimit);
    EXPECT_NE(run.status, 0) << testCase.name;
    EXPECT_TRUE(runsLeft().empty()) << testCase.name;
  }
}

// A break or a signal in the middle of a sort removes its runs. The sort is held with runs
// written: its input is a pipe that has sent more than the bound and is then kept open, so
// the sort waits for the rest when the signal comes.
TEST(DoscmdSortRuns, ASignalRemovesTheRuns) {
  for (int signalNumber : {SIGINT, SIGTERM, SIGHUP}) {
    TempDir dir;
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    pid_t child = fork();
    if (child == 0) {
      dup2(ends[0], 0);
      close(ends[0]);
      close(ends[1]);
      int devNull = open("/dev/null", O_RDWR);
      dup2(devNull, 1);
      setenv("DOSCMD_SORT_RUN_BYTES", "40", 1);
      execl(DOSCMD_BIN, "doscmd", "/C", "sort>out.txt", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(ends[0]);
    std::string first = numberedLines("key ", 0, 20);
    ASSERT_EQ(write(ends[1], first.data(), first.size()), static_cast<ssize_t>(first.size()));
    // Held until the runs of what was sent are there (the sort then waits on the pipe).
    while (runsLeft().size() < 5) {
      int status = 0;
      ASSERT_EQ(waitpid(child, &status, WNOHANG), 0) << "the sort ended before its runs";
      usleep(1000);
    }
    kill(child, signalNumber);
    int status = 0;
    waitpid(child, &status, 0);
    close(ends[1]);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signalNumber) << signalNumber;
    EXPECT_TRUE(runsLeft().empty()) << "signal " << signalNumber;
  }
}

}  // namespace
