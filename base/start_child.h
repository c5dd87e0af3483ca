// How both programs start a child that belongs to the job which started it: directly, with
// an argument vector, never through a shell; and tied to its parent, so that the child is
// ended by the kernel when the parent dies, whatever kills it (a signal no handler sees,
// the out-of-memory killer). A library routine that spawns cannot ask for that, so the
// child is made here and set up before it runs the program.
#pragma once
#include <sys/types.h>

#include <utility>
#include <vector>

struct ChildStart {
  const char* path = nullptr;  // the program, run as named (no search of PATH)
  char* const* argv = nullptr;
  char* const* environment = nullptr;
  // Descriptors the child gets: {from, to}, each `from` of ours becomes `to` in the child.
  std::vector<std::pair<int, int>> descriptors;
  bool nullInput = false;    // standard input reads /dev/null
  bool ownGroup = false;     // a process group of its own, so that a break ends all of it
  bool plainSignals = true;  // default handling (but of ignoredFromStart), nothing blocked
  // Descriptors of ours the child keeps open (a lock the job holds on its folder lasts
  // while any process of the job still has it): under their own numbers, or under another
  // where one of `descriptors` takes the number (or stdin, with nullInput).
  std::vector<int> inherited;
};

// True when the signal is one of those a shell or nohup ignores for a job it starts (SIGINT,
// SIGQUIT, SIGHUP, SIGTERM) and is ignored now. Neither program ever ignores these itself, so
// ignored now means ignored from the start: such a signal gets no handler, and a child
// started with plainSignals keeps it ignored too.
bool ignoredFromStart(int signal);

// Starts the child; 0 and its process id in `child`, or the errno of what failed (the
// child's exec included: a program that cannot run is reported here, not as an exit).
int startChild(const ChildStart& start, pid_t& child);
