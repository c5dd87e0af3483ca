// The unattended update that installs its result, as a scheduled night runs it: night after
// night with nothing to do by hand, nothing renamed after a failure or a break, and an
// install cut off part way completed by the next night.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/job_run.h"
#include "tests/support/test_program.h"

namespace {

void copyDemo(const TempDir& dir) {
  std::filesystem::copy(SOURCE_DIR "/demo", dir.path, std::filesystem::copy_options::recursive);
}

JobRun runUpdate(const std::vector<std::string>& options,
                 const std::vector<std::string>& environment = {}) {
  std::vector<std::string> arguments = {"update"};
  arguments.insert(arguments.end(), options.begin(), options.end());
  return runJob({arguments, "", environment, false});
}

// An interpreter that does what doscmd does, but at the update's last command ("del NULL",
// once the new master is whole) exits with a failure, or notes its pid and hangs.
std::string lastCommandInterpreter(const TempDir& dir, const std::string& atLastCommand) {
  std::string path = dir.path + ".interpreter";
  writeFileBytes(path, "#!/bin/sh\nif [ \"$2\" = 'del NULL' ]; then\n" + atLastCommand +
                           "\nfi\nexec '" + DOSCMD_BIN + "' \"$@\"\n");
  chmod(path.c_str(), 0755);
  return path;
}

// Three nights with --keep 2: each night's result is the master the next night reads, the
// two masters before it are kept, and the summary says what was installed.
TEST(InstallResultEndToEnd, NightAfterNightNeedsNothingDoneByHand) {
  TempDir dir;
  copyDemo(dir);
  std::vector<std::string> masters = {readFileBytes("MASTER.DIR")};
  std::vector<std::string> lists;
  for (int night = 1; night <= 3; ++night) {
    JobRun run = runUpdate({"--extra", "--install-result", "--keep", "2"});
    ASSERT_EQ(run.status, 0) << night << ": " << run.err;
    EXPECT_EQ(run.out.substr(run.out.find('\n') + 1),
              "MASTER.NEW installed as MASTER.DIR; the old one kept as MASTER.DIR.1, "
              "fnfound.lst as fnfound.lst.1\n")
        << night;
    masters.push_back(readFileBytes("MASTER.DIR"));
    lists.push_back(readFileBytes("fnfound.lst.1"));
  }
  EXPECT_EQ(listDirectory(),
            "DIRLIST MASTER.DIR MASTER.DIR.1 MASTER.DIR.2 files fnfound.lst.1 fnfound.lst.2");
  EXPECT_NE(masters[1], masters[0]);  // the first night added the files on disk
  EXPECT_EQ(readFileBytes("MASTER.DIR.1"), masters[2]);
  EXPECT_EQ(readFileBytes("MASTER.DIR.2"), masters[1]);
  EXPECT_EQ(readFileBytes("fnfound.lst.2"), lists[1]);
}

// After a failure or a break, even at the last command when the new master is whole,
// nothing is renamed: the master is as it was and the new file is left to be looked at.
TEST(InstallResultEndToEnd, AFailureOrABreakRenamesNothing) {
  struct Case {
    const char* name;
    std::string atLastCommand;
    int signal;  // sent once the last command has started; 0: none
    int status;
  };
  const Case cases[] = {
      {"a failure", "exit 99", 0, 1},
      {"SIGTERM", "echo $$ > \"$PWD/pid\"; exec sleep 60", SIGTERM, 143},
      {"SIGINT", "echo $$ > \"$PWD/pid\"; exec sleep 60", SIGINT, 130},
  };
  for (const Case& testCase : cases) {
    TempDir dir;
    copyDemo(dir);
    std::string master = readFileBytes("MASTER.DIR");
    std::vector<std::string> environment = {"COMSPEC=" +
                                            lastCommandInterpreter(dir, testCase.atLastCommand)};
    StartedJob started = startJob({{"update", "--install-result"}, "", environment, false});
    if (testCase.signal != 0) {
      ASSERT_TRUE(waitForFile(dir.path + "/pid")) << testCase.name;
      kill(started.pid, testCase.signal);
    }
    JobRun run = finishJob(started);
    EXPECT_EQ(run.status, testCase.status) << testCase.name << ": " << run.err;
    EXPECT_EQ(readFileBytes("MASTER.DIR"), master) << testCase.name;
    EXPECT_FALSE(fileExists("MASTER.DIR.1")) << testCase.name;
    EXPECT_TRUE(fileExists("MASTER.NEW")) << testCase.name;
    EXPECT_TRUE(fileExists("fnfound.lst")) << testCase.name;
    std::filesystem::remove(dir.path + ".interpreter");
  }
}

// A new file that nothing shows to be finished is refused, as after a run that failed; once
// the master is linked as MASTER.DIR.1 (an install cut off after that step), the next night
// installs the finished result first, says so, and then runs on it.
TEST(InstallResultEndToEnd, AnInstallCutOffIsCompletedByTheNextNight) {
  TempDir dir;
  copyDemo(dir);
  std::string first = readFileBytes("MASTER.DIR");
  ASSERT_EQ(runUpdate({"--extra"}).status, 0);
  std::string second = readFileBytes("MASTER.NEW"), list = readFileBytes("fnfound.lst");
  JobRun refused = runUpdate({"--install-result"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err,
            "qexupdate: MASTER.NEW and fnfound.lst are already there, left by a run that did not "
            "finish: see to them and remove them, and the next run installs its own result\n");
  ASSERT_EQ(link("MASTER.DIR", "MASTER.DIR.1"), 0);  // where the cut came
  JobRun run = runUpdate({"--install-result"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err,
            "qexupdate: MASTER.NEW, left by a run whose install was cut off, is MASTER.DIR now\n");
  EXPECT_EQ(readFileBytes("MASTER.DIR.1"), second);
  EXPECT_EQ(readFileBytes("MASTER.DIR.2"), first);
  EXPECT_EQ(readFileBytes("fnfound.lst.2"), list);
  EXPECT_FALSE(fileExists("MASTER.NEW"));
}

// The options that do not fit are usage errors, and nothing is written.
TEST(InstallResultEndToEnd, OptionsThatDoNotFitAreUsageErrors) {
  struct Case {
    std::vector<std::string> options;
    std::string message;
  };
  const Case cases[] = {
      {{"--keep", "3"}, "--keep needs --install-result"},
      {{"--install-result", "--keep", "0"}, "--keep must be from 1 to 99, not '0'"},
      {{"--install-result", "--keep=100"}, "--keep must be from 1 to 99, not '100'"},
      {{"--install-result", "--keep", "two"}, "--keep must be from 1 to 99, not 'two'"},
      {{"--install-result", "--append"},
       "--install-result and --append do not go together: a result is installed whole, never "
       "appended to"},
  };
  for (const Case& testCase : cases) {
    TempDir dir;
    copyDemo(dir);
    std::string before = listDirectory();
    JobRun run = runUpdate(testCase.options);
    EXPECT_EQ(run.status, 2) << testCase.message;
    EXPECT_EQ(run.err.substr(0, run.err.find('\n')), "qexupdate: " + testCase.message);
    EXPECT_EQ(listDirectory(), before) << testCase.message;
  }
}

}  // namespace
