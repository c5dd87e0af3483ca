#include "base/start_child.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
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

// What the child is handed: it runs in the parent's memory until its exec, on a stack of
// its own, while the parent waits.
struct ChildArguments {
  const ChildStart* start;
  pid_t parent;
  int report;
  sigset_t parentMask;  // the parent's signal mask, blocked in full while the child is set up
};

}  // namespace

bool ignoredFromStart(int signal) {
  if (signal != SIGINT && signal != SIGQUIT && signal != SIGHUP && signal != SIGTERM) return false;
  struct sigaction current;
  return sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
}

namespace {

[[noreturn]] void runChild(const ChildStart& start, pid_t parent, int report,
                           const sigset_t& parentMask) {
  // Ended with its parent; a parent that died before this took effect has already gone.
  if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) failInChild(report);
  if (getppid() != parent) _exit(127);
  if (start.ownGroup && setpgid(0, 0) != 0) failInChild(report);
  if (start.plainSignals) {
    struct sigaction plain = {};
    plain.sa_handler = SIG_DFL;
    sigemptyset(&plain.sa_mask);
    for (int signal = 1; signal < NSIG; ++signal)
      if (signal != SIGKILL && signal != SIGSTOP && !ignoredFromStart(signal))
        sigaction(signal, &plain, nullptr);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
  } else {
    // The exec would put the parent's handlers back to default anyway; here, in the
    // parent's memory, none of them may run, so that is done before the parent's mask
    // comes back. What is ignored stays ignored.
    for (int signal = 1; signal < NSIG; ++signal) {
      struct sigaction current;
      if (signal == SIGKILL || signal == SIGSTOP || sigaction(signal, nullptr, &current) != 0)
        continue;
      if (current.sa_handler == SIG_IGN || current.sa_handler == SIG_DFL) continue;
      struct sigaction plain = {};
      plain.sa_handler = SIG_DFL;
      sigemptyset(&plain.sa_mask);
      sigaction(signal, &plain, nullptr);
    }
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
  if (!start.plainSignals) sigprocmask(SIG_SETMASK, &parentMask, nullptr);
  execve(start.path, start.argv, start.environment);
  failInChild(report);
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
int childEntry(void* arguments) {
  const auto* a = static_cast<const ChildArguments*>(arguments);
  runChild(*a->start, a->parent, a->report, a->parentMask);
}

constexpr std::size_t childStackBytes = 256 * 1024;
#endif

// A copy of this process as the child would copy the page tables of all its memory (the
// update holds tens of megabytes) only to throw them away at the exec. The child borrows
// the memory instead and the parent waits until the exec, as a spawning library routine
// does. Every signal is blocked meanwhile, so that no handler of the parent's runs in the
// child. (Under the address sanitizer, which must see every stack, the child is a copy.)
pid_t makeChild(ChildArguments& arguments) {
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  void* stack = mmap(nullptr, childStackBytes, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
  if (stack == MAP_FAILED) return -1;
  sigset_t all;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &arguments.parentMask);
  pid_t pid = clone(childEntry, static_cast<char*>(stack) + childStackBytes,
                    CLONE_VM | CLONE_VFORK | SIGCHLD, &arguments);
  int error = errno;
  pthread_sigmask(SIG_SETMASK, &arguments.parentMask, nullptr);
  munmap(stack, childStackBytes);
  errno = error;
  return pid;
#else
  pthread_sigmask(SIG_SETMASK, nullptr, &arguments.parentMask);
  pid_t pid = fork();
  if (pid == 0)
    runChild(*arguments.start, arguments.parent, arguments.report, arguments.parentMask);
  return pid;
#endif
}

}  // namespace

int startChild(const ChildStart& start, pid_t& child) {
  if (start.descriptors.size() > 16) return EINVAL;
  int reportEnds[2];
  if (pipe2(reportEnds, O_CLOEXEC) != 0) return errno;
  ChildArguments arguments{&start, getpid(), reportEnds[1], {}};
  pid_t pid = makeChild(arguments);
  if (pid < 0) {
    int error = errno;
    close(reportEnds[0]);
    close(reportEnds[1]);
    return error;
  }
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
