// What a folder can do to an update, and what the update does about it. A job killed
// outright (SIGKILL: no handler of its own runs) leaves nothing working in its folder: its
// command is ended with it, the folder stays locked while any process of the job lives, and
// the next update then runs as a fresh one does. A device named as the update's input or
// output is refused at once with a message, and nothing is written.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/job_run.h"
#include "tests/support/test_program.h"

namespace {

// A guard for an event that never comes when the fault is there: each wait ends the moment
// its event comes, so no passing run depends on how fast the machine is.
constexpr int faultGuardMs = 30000;

// Starts `qexupdate update` in the folder with COMSPEC as given ("" for the installed
// interpreter).
StartedJob startUpdate(const std::string& folder, const std::string& comspec,
                       const std::vector<std::string>& options = {}) {
  std::vector<std::string> arguments = {"update"};
  arguments.insert(arguments.end(), options.begin(), options.end());
  std::vector<std::string> environment;
  if (!comspec.empty()) environment.push_back("COMSPEC=" + comspec);
  return startJob({arguments, folder, environment, false});
}

// Waits for the job to end; one that has not ended when the guard runs out (a read that
// never ends) is killed, and its standard error says so.
JobRun finish(StartedJob job) {
  return finishJob(job, faultGuardMs);
}

JobRun runUpdate(const std::string& folder, const std::vector<std::string>& options = {}) {
  return finish(startUpdate(folder, "", options));
}

// True once the descriptor is at its end: every process that held its write end is gone.
bool everyWriterGone(int fd) {
  for (;;) {
    pollfd watched{fd, POLLIN, 0};
    if (poll(&watched, 1, faultGuardMs) <= 0) return false;
    char chunk[256];
    if (read(fd, chunk, sizeof chunk) == 0) return true;
  }
}

// True once no process holds the folder's lock (the last holder may still be on its way out).
bool folderLockFree(const std::string& folder) {
  int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  bool free = false;
  for (int waited = 0; !free && waited < faultGuardMs; waited += 10) {
    free = flock(fd, LOCK_EX | LOCK_NB) == 0;
    if (!free) poll(nullptr, 0, 10);
  }
  close(fd);
  return free;
}

TEST(KilledJobEndToEnd, TheCommandDiesWithItsJobAndTheNextUpdateRunsClean) {
  TempDir reference;
  std::filesystem::copy(SOURCE_DIR "/demo", reference.path,
                        std::filesystem::copy_options::recursive);
  ASSERT_EQ(runUpdate(reference.path).status, 0);

  TempDir control;  // the held command's FIFOs, outside the library
  TempDir dir;
  std::filesystem::copy(SOURCE_DIR "/demo", dir.path, std::filesystem::copy_options::recursive);
  const std::string alive = control.path + "/alive", held = control.path + "/held";
  ASSERT_EQ(mkfifo(alive.c_str(), 0600), 0);
  ASSERT_EQ(mkfifo(held.c_str(), 0600), 0);
  // The first command says it runs and then waits on a FIFO nobody writes.
  const std::string hold = control.path + "/hold.sh";
  writeFileBytes(hold, "#!/bin/sh\nexec 5>'" + alive + "'\necho $$ >&5\nread x < '" + held + "'\n");
  chmod(hold.c_str(), 0755);
  int aliveEnd = open(alive.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(aliveEnd, 0);

  StartedJob job = startUpdate(dir.path, hold);
  ASSERT_GT(job.pid, 0);
  pollfd watched{aliveEnd, POLLIN, 0};
  ASSERT_EQ(poll(&watched, 1, faultGuardMs), 1) << "the command never started";
  char said[32] = {};
  ASSERT_GT(read(aliveEnd, said, sizeof said - 1), 0);
  pid_t command = static_cast<pid_t>(std::atoi(said));

  JobRun refused = runUpdate(dir.path);
  EXPECT_EQ(refused.status, 75) << refused.err;
  EXPECT_EQ(refused.err,
            "qexupdate: Another update is running in this folder at the start of the update\n");

  ASSERT_EQ(kill(job.pid, SIGKILL), 0);
  JobRun killed = finish(job);
  EXPECT_EQ(killed.status, 128 + SIGKILL);
  EXPECT_TRUE(everyWriterGone(aliveEnd)) << "the command outlived its job";
  close(aliveEnd);
  EXPECT_TRUE(folderLockFree(dir.path)) << "the folder stayed locked";

  JobRun next = runUpdate(dir.path);
  EXPECT_EQ(next.status, 0) << next.err;
  EXPECT_EQ(readFileBytes(dir.path + "/MASTER.NEW"), readFileBytes(reference.path + "/MASTER.NEW"));
  EXPECT_EQ(readFileBytes(dir.path + "/fnfound.lst"),
            readFileBytes(reference.path + "/fnfound.lst"));
  if (command > 0) kill(-command, SIGKILL);  // whatever a failed expectation left behind
}

// A device as the master directory or the directory list used to be read for ever (its
// zero bytes dropped, no line end ever found); as the new file it took every line and kept
// none. Each is refused before a line is written.
TEST(BrokenFolderEndToEnd, ADeviceNamedAsAnUpdateFileIsRefused) {
  struct Case {
    const char* option;
    const char* device;
    const char* step;
    const char* named;    // as the dialogue takes the name: upper-cased
    const char* checked;  // what the update's checks before it starts say, if they see it
  };
  const Case cases[] = {
      {"--master", "/dev/zero", "while merging the master directory", "/DEV/ZERO",
       "qexupdate: the master directory /dev/zero is not a plain file\n"},
      {"--dirlist", "/dev/zero", "while listing the directories", "/DEV/ZERO",
       "qexupdate: the directory list /dev/zero is not a plain file\n"},
      {"--new", "/dev/null", "while merging the master directory", "/DEV/NULL", nullptr},
  };
  for (const Case& testCase : cases) {
    TempDir dir;
    std::filesystem::copy(SOURCE_DIR "/demo", dir.path, std::filesystem::copy_options::recursive);
    std::string label = std::string(testCase.option) + " " + testCase.device;
    JobRun run = runUpdate(dir.path, {testCase.option, testCase.device});
    EXPECT_EQ(run.status, 1) << label << ": " << run.err;
    EXPECT_EQ(run.err, testCase.checked ? std::string(testCase.checked)
                                        : std::string("qexupdate: Not a regular file ") +
                                              testCase.step + " (" + testCase.named + ")\n")
        << label;
    EXPECT_FALSE(std::filesystem::exists(dir.path + "/MASTER.NEW")) << label;
  }
}

}  // namespace
