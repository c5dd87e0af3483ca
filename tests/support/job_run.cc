/*
 * Spawns the program as a child with its two outputs on separate pipes, then collects what it
 * writes and how it ended. startJob hands the pid and the pipes' read ends over in a StartedJob;
 * finishJob reads, closes them and reaps the child, so a StartedJob is to be finished only once.
 */
#include "tests/support/job_run.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string_view>

extern char** environ;

StartedJob startJob(const JobStart& start) {
  int out[2], err[2];
  if (pipe2(out, O_CLOEXEC) != 0) return {};
  if (pipe2(err, O_CLOEXEC) != 0) {
    close(out[0]);
    close(out[1]);
    return {};
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child carries out these actions in the order they are added, before the program starts.
  if (!start.folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, start.folder.c_str());
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  // Root reads and writes anything: a refusal is tried as user nobody.
  std::vector<std::string> words;
  // setpriv replaces itself with the command that follows its options, so the spawned pid is still
  // the job's.
  if (start.unprivileged && geteuid() == 0)
    words = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
  words.push_back(QEXUPDATE_BIN);
  words.insert(words.end(), start.arguments.begin(), start.arguments.end());
  std::vector<char*> argv;
  // argv points into the strings of words, so words must not change from here until the spawn.
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  std::vector<std::string> variables;
  for (char** v = environ; *v; ++v) {
    std::string_view text = *v;
    // Inherited values are dropped first, so a TERM or COMSPEC from start.environment is the only
    // one the job sees.
    if (text.rfind("TERM=", 0) != 0 && text.rfind("COMSPEC=", 0) != 0) variables.emplace_back(text);
  }
  variables.insert(variables.end(), start.environment.begin(), start.environment.end());
  std::vector<char*> envp;
  for (std::string& variable : variables) envp.push_back(variable.data());
  envp.push_back(nullptr);
  StartedJob started;
  if (posix_spawn(&started.pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0)
    started.pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  // While the parent holds a write end, reading that pipe never comes to its end.
  close(out[1]);
  close(err[1]);
  started.outFd = out[0];
  started.errFd = err[0];
  return started;
}

JobRun finishJob(StartedJob started, int guardMs) {
  JobRun run;
  // Both at once, so that a job filling one pipe never waits on a reader of the other.
  pollfd watched[2] = {{started.outFd, POLLIN, 0}, {started.errFd, POLLIN, 0}};
  std::string* texts[2] = {&run.out, &run.err};
  int open = 2;
  while (open > 0) {
    // The guard starts anew with each poll, so it measures silence, not the whole run.
    int ready = poll(watched, 2, guardMs > 0 ? guardMs : -1);
    if (ready == 0) {
      if (started.pid > 0) kill(started.pid, SIGKILL);
      run.err += "(still running: killed)";
      break;
    }
    if (ready < 0) break;
    for (int i = 0; i < 2; ++i) {
      // A closed pipe may report only POLLHUP, so any event leads to a read.
      if (watched[i].fd < 0 || watched[i].revents == 0) continue;
      char chunk[4096];
      ssize_t n = read(watched[i].fd, chunk, sizeof chunk);
      if (n > 0) {
        texts[i]->append(chunk, static_cast<std::size_t>(n));
      } else {
        // poll skips a negative descriptor, so the finished pipe no longer wakes the loop.
        watched[i].fd = -1;
        --open;
      }
    }
  }
  close(started.outFd);
  close(started.errFd);
  int status = 0;
  // A job killed by the guard gives 128 + 9 = 137.
  if (started.pid > 0 && waitpid(started.pid, &status, 0) == started.pid)
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return run;
}

JobRun runJob(const JobStart& start, int guardMs) {
  return finishJob(startJob(start), guardMs);
}
