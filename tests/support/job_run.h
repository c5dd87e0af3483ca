// The real qexupdate run as an unattended job, the way cron runs it: no terminal, standard
// input /dev/null, TERM and COMSPEC unset unless given, output through pipes.
#pragma once
#include <sys/types.h>

#include <string>
#include <vector>

struct JobStart {
  std::vector<std::string> arguments;    // after the program's name: the job and its options
  std::string folder;                    // where it runs; "" for the current folder
  std::vector<std::string> environment;  // added variables ("COMSPEC=...")
  bool unprivileged = false;             // as user nobody when the tests run as root
};

struct StartedJob {
  pid_t pid = -1;
  int outFd = -1, errFd = -1;
};

struct JobRun {
  int status = -1;  // the exit status, or 128 + the signal that ended it
  std::string out, err;
};

StartedJob startJob(const JobStart& start);
// Reads both outputs to their end and waits for the job. With a guard, a job that writes
// nothing and does not end for that many milliseconds is killed, and its standard error
// says so: a wait that only runs out when the fault it looks for is there.
JobRun finishJob(StartedJob started, int guardMs = 0);
JobRun runJob(const JobStart& start, int guardMs = 0);
