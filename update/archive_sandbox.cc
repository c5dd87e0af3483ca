#include "update/archive_sandbox.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>

#include "base/errno_messages.h"
#include "base/failure.h"
#include "shell/console.h"
#include "update/archive_description.h"
#include "update/archive_soundness.h"

namespace {

// The longest text a reply may hold: a FILE_ID.DIZ, or what was wrong in words.
constexpr std::uint32_t maxReplyTextBytes = 1u << 20;

// How often a wait for the child looks for a break (a signal wakes it at once; a Ctrl-C
// typed at the menu's terminal is read every few looks).
constexpr int breakLookMilliseconds = 25;

bool sendAll(int socket, const void* bytes, std::size_t length) {
  const char* at = static_cast<const char*>(bytes);
  while (length > 0) {
    ssize_t sent = send(socket, at, length, MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    at += sent;
    length -= static_cast<std::size_t>(sent);
  }
  return true;
}

// In the child: blocks until all has come; false when the parent has gone.
bool receiveAll(int socket, void* bytes, std::size_t length) {
  char* at = static_cast<char*>(bytes);
  while (length > 0) {
    ssize_t got = recv(socket, at, length, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    at += got;
    length -= static_cast<std::size_t>(got);
  }
  return true;
}

struct RequestHead {
  char task;
  std::int64_t cpuSeconds;
  std::uint32_t pathLength;
};

struct ReplyHead {
  std::int32_t verdict;
  std::int32_t error;
  std::int64_t bytesRead;
  std::uint32_t textLength;
};

// The processor time the child has used, in whole seconds rounded up.
long long usedSeconds() {
  rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  long long micros = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000000LL +
                     usage.ru_utime.tv_usec + usage.ru_stime.tv_usec;
  return (micros + 999999) / 1000000;
}

// The address space the child has at its start, from /proc/self/statm (in pages).
long long addressSpaceBytes() {
  long long pages = 0;
  if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(statm, "%lld", &pages) != 1) pages = 0;
    std::fclose(statm);
  }
  return pages * sysconf(_SC_PAGESIZE);
}

// The child's life: archive after archive, each under a processor limit of its own (the
// soft limit is moved on; the kernel's SIGXCPU ends the child when it is reached).
[[noreturn]] void serveArchives(int socket) {
  for (;;) {
    RequestHead head{};
    if (!receiveAll(socket, &head, sizeof head)) _exit(0);
    std::string path(head.pathLength, '\0');
    if (!receiveAll(socket, path.data(), path.size())) _exit(0);
    rlimit cpu{};
    getrlimit(RLIMIT_CPU, &cpu);
    rlim_t wanted = static_cast<rlim_t>(usedSeconds() + head.cpuSeconds);
    cpu.rlim_cur = cpu.rlim_max == RLIM_INFINITY || wanted < cpu.rlim_max ? wanted : cpu.rlim_max;
    setrlimit(RLIMIT_CPU, &cpu);
    ArchiveReading reading;
    try {
      reading = head.task == static_cast<char>(ArchiveTask::testWhole) ? testWholeArchive(path)
                                                                       : readFileIdDiz(path);
    } catch (const std::bad_alloc&) {
      reading = ArchiveReading{};
      reading.verdict = ArchiveVerdict::overLimit;
      reading.text = "more memory than one archive may take";
    }
    ReplyHead reply{static_cast<std::int32_t>(reading.verdict), reading.error, reading.bytesRead,
                    static_cast<std::uint32_t>(reading.text.size())};
    if (!sendAll(socket, &reply, sizeof reply) ||
        !sendAll(socket, reading.text.data(), reading.text.size()))
      _exit(0);
  }
}

// Set up in the child right after the fork: ended with its parent, no break of its own (the
// parent ends it), none of the parent's descriptors but the socket (its standard ones on
// /dev/null), no core file, and the address space bounded from here on.
[[noreturn]] void runChild(int socket, pid_t parent) {
  if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent) _exit(127);
  struct sigaction action = {};
  sigemptyset(&action.sa_mask);
  for (int signal = 1; signal < NSIG; ++signal) {
    if (signal == SIGKILL || signal == SIGSTOP) continue;
    bool ignored = signal == SIGINT || signal == SIGQUIT || signal == SIGHUP || signal == SIGTERM ||
                   signal == SIGTSTP || signal == SIGPIPE;
    action.sa_handler = ignored ? SIG_IGN : SIG_DFL;
    sigaction(signal, &action, nullptr);
  }
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  // Nothing the reader says may reach the job's terminal or its output. (A job started with
  // a standard descriptor closed may have the socket there.)
  if (socket <= 2 && (socket = fcntl(socket, F_DUPFD_CLOEXEC, 3)) < 0) _exit(127);
  int null = open("/dev/null", O_RDWR | O_CLOEXEC);
  if (null < 0) _exit(127);
  for (int standard = 0; standard <= 2; ++standard)
    if (null != standard && dup2(null, standard) < 0) _exit(127);
  if (socket > 3) close_range(3, static_cast<unsigned>(socket) - 1, 0);
  close_range(static_cast<unsigned>(socket) + 1, ~0u, 0);
  rlimit noCore{0, 0};
  setrlimit(RLIMIT_CORE, &noCore);
  rlimit space{};
  getrlimit(RLIMIT_AS, &space);
  rlim_t wanted = static_cast<rlim_t>(addressSpaceBytes() + sandboxMemoryBytes);
  if (space.rlim_max == RLIM_INFINITY || wanted < space.rlim_max) space.rlim_cur = wanted;
  if (setrlimit(RLIMIT_AS, &space) != 0) _exit(127);
  try {
    serveArchives(socket);
  } catch (...) {
    _exit(127);
  }
}

void startSandbox(ArchiveSandbox& sandbox) {
  int ends[2];
  // No descriptors or processes left: the job cannot go on.
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
    throw failureForErrno(errno, "the archive reader");
  pid_t parent = getpid();
  pid_t child = fork();
  if (child < 0) {
    int error = errno;
    close(ends[0]);
    close(ends[1]);
    throw failureForErrno(error, "the archive reader");
  }
  if (child == 0) {
    close(ends[0]);
    runChild(ends[1], parent);
  }
  close(ends[1]);
  sandbox.child = child;
  sandbox.socket = ends[0];
}

// What ended the child, in the words of a warning or report line.
std::string endOfChild(int status, long long cpuSeconds) {
  if (WIFSIGNALED(status) && WTERMSIG(status) == SIGXCPU)
    return "more than " + std::to_string(cpuSeconds) + " s of processor time";
  if (WIFSIGNALED(status))
    return std::string("the reader ended by signal ") + std::to_string(WTERMSIG(status)) + " (" +
           strsignal(WTERMSIG(status)) + ")";
  return "the reader ended with status " + std::to_string(WEXITSTATUS(status));
}

// Waits for `length` bytes of the reply, looking for a break between waits. False when the
// child has ended instead.
bool receiveReply(Program& p, ArchiveSandbox& sandbox, void* bytes, std::size_t length) {
  char* at = static_cast<char*>(bytes);
  while (length > 0) {
    checkBreak(p);
    pollfd watched{sandbox.socket, POLLIN, 0};
    int ready = poll(&watched, 1, breakLookMilliseconds);
    if (ready <= 0) continue;  // a signal or the time: look for the break again
    ssize_t got = recv(sandbox.socket, at, length, MSG_DONTWAIT);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (got <= 0) return false;
    at += got;
    length -= static_cast<std::size_t>(got);
  }
  return true;
}

}  // namespace

void endSandbox(ArchiveSandbox& sandbox) {
  if (sandbox.child > 0) {
    kill(sandbox.child, SIGKILL);
    while (waitpid(sandbox.child, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  if (sandbox.socket >= 0) close(sandbox.socket);
  sandbox = ArchiveSandbox{};
}

ArchiveReading readInSandbox(Program& p, ArchiveSandbox& sandbox, ArchiveTask task,
                             const std::string& path, long long size) {
  const ArchiveTimeLimit& limit =
      task == ArchiveTask::testWhole ? wholeTestTimeLimit : descriptionTimeLimit;
  long long cpuSeconds = limit.baseSeconds + (size > 0 ? size / limit.bytesPerSecond : 0);
  try {
    if (sandbox.child < 0) startSandbox(sandbox);
    RequestHead head{static_cast<char>(task), cpuSeconds, static_cast<std::uint32_t>(path.size())};
    bool sent = sendAll(sandbox.socket, &head, sizeof head) &&
                sendAll(sandbox.socket, path.data(), path.size());
    ReplyHead reply{};
    ArchiveReading reading;
    // What comes back is checked as any outside input is: a reader taken over by a hostile
    // archive could say anything.
    if (sent && receiveReply(p, sandbox, &reply, sizeof reply) &&
        reply.textLength <= maxReplyTextBytes && reply.verdict >= 0 &&
        reply.verdict <= static_cast<std::int32_t>(ArchiveVerdict::overLimit)) {
      reading.text.resize(reply.textLength);
      if (receiveReply(p, sandbox, reading.text.data(), reading.text.size())) {
        reading.verdict = static_cast<ArchiveVerdict>(reply.verdict);
        reading.error = reply.error;
        reading.bytesRead = reply.bytesRead;
        // A reader that ran out of memory may hold what it took: the next archive gets a
        // fresh one.
        if (reading.verdict == ArchiveVerdict::overLimit) endSandbox(sandbox);
        return reading;
      }
    }
    // The child has ended (a limit, or a fault in the reading), or said what it may not
    // and is ended now. The next archive gets a fresh child.
    kill(sandbox.child, SIGKILL);  // no effect on one that has ended already
    int status = 0;
    while (waitpid(sandbox.child, &status, 0) < 0 && errno == EINTR) {
    }
    sandbox.child = -1;
    endSandbox(sandbox);
    reading = ArchiveReading{};
    reading.verdict = ArchiveVerdict::overLimit;
    reading.text = endOfChild(status, cpuSeconds);
    return reading;
  } catch (...) {
    endSandbox(sandbox);
    throw;
  }
}
