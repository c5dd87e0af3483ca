#include "base/start_child.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "base/posix_io.h"

namespace {

// Below this the child's own descriptors are placed; moved ones go above it first, so
// that no move overwrites a descriptor a later move still reads.
constexpr int firstParkedDescriptor = 100;

// In the child only calls that are safe between fork and exec: on failure the errno goes
// to the parent through `report` and the child ends.
[[noreturn]] void failInChild(int report) {
  int error = errno;
  ssize_t ignored = write(report, &error, sizeof error);
  (void)ignored;
  _exit(127);
}

[[noreturn]] void runChild(const ChildStart& start, pid_t parent, int report) {
  // Ended with its parent; a parent that died before this took effect has already gone.
  if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) failInChild(report);
  if (getppid() != parent) _exit(127);
  if (start.ownGroup && setpgid(0, 0) != 0) failInChild(report);
  if (start.plainSignals) {
    struct sigaction plain = {};
    plain.sa_handler = SIG_DFL;
    sigemptyset(&plain.sa_mask);
    for (int signal = 1; signal < NSIG; ++signal)
      if (signal != SIGKILL && signal != SIGSTOP) sigaction(signal, &plain, nullptr);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
  }
  // Each source is first parked above every number in use, then put in its place.
  constexpr int maxMoves = 16;
  int parked[maxMoves];
  std::size_t moves = start.descriptors.size() < maxMoves ? start.descriptors.size() : maxMoves;
  for (std::size_t i = 0; i < moves; ++i) {
    parked[i] = fcntl(start.descriptors[i].first, F_DUPFD_CLOEXEC, firstParkedDescriptor);
    if (parked[i] < 0) failInChild(report);
  }
  auto takenByMove = [&](int fd) {
    bool taken = start.nullInput && fd == 0;
    for (std::size_t i = 0; i < moves; ++i) taken = taken || start.descriptors[i].second == fd;
    return taken;
  };
  for (int fd : start.inherited)
    if (takenByMove(fd) && fcntl(fd, F_DUPFD, firstParkedDescriptor) < 0) failInChild(report);
  if (start.nullInput) {
    int null = open("/dev/null", O_RDONLY);
    if (null < 0 || (null != 0 && dup2(null, 0) != 0)) failInChild(report);
    if (null != 0) close(null);
  }
  for (std::size_t i = 0; i < moves; ++i)
    if (dup2(parked[i], start.descriptors[i].second) < 0) failInChild(report);
  // One whose number a move took (the lock may well be descriptor 3) lives on under the
  // number it was parked at.
  for (int fd : start.inherited)
    if (!takenByMove(fd) && fcntl(fd, F_SETFD, 0) != 0) failInChild(report);
  execve(start.path, start.argv, start.environment);
  failInChild(report);
}

}  // namespace

int startChild(const ChildStart& start, pid_t& child) {
  if (start.descriptors.size() > 16) return EINVAL;
  int reportEnds[2];
  if (pipe2(reportEnds, O_CLOEXEC) != 0) return errno;
  pid_t parent = getpid();
  pid_t pid = fork();
  if (pid < 0) {
    int error = errno;
    close(reportEnds[0]);
    close(reportEnds[1]);
    return error;
  }
  if (pid == 0) runChild(start, parent, reportEnds[1]);
  close(reportEnds[1]);
  // The report end closes at the exec: nothing comes through it when the program runs, and
  // by then the child has its own group, so that a break that follows reaches it.
  int error = 0;
  ssize_t got = retryInterrupted([&] { return read(reportEnds[0], &error, sizeof error); });
  close(reportEnds[0]);
  if (got == static_cast<ssize_t>(sizeof error)) {
    int status;
    retryInterrupted([&] { return waitpid(pid, &status, 0); });
    return error != 0 ? error : EIO;
  }
  child = pid;
  return 0;
}
