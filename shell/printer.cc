#include "shell/printer.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>

#include "base/errno_messages.h"
#include "base/failure.h"
#include "base/posix_io.h"
#include "base/printer_name.h"
#include "base/scope_exit.h"
#include "shell/console.h"
#include "shell/file_errors.h"
#include "shell/files.h"
#include "shell/spawn_setup.h"

extern char** environ;

namespace {

// A busy printer gets this long to take a line before it counts as timed out.
constexpr int busyWaitMilliseconds = 10000;
constexpr int busyPollMilliseconds = 100;

bool isDevicePath(const std::string& path) {
  return path.rfind("/dev/", 0) == 0;
}

std::string failureMessage(bool device, int error, const std::string& path, bool opening) {
  if (device) return printerFailureMessage(error);
  return opening ? openFailure(error, FileMode::appending, path).message : messageForErrno(error);
}

constexpr std::string_view spoolerPrefix = "lp:";
constexpr int watchIntervalMilliseconds = 50;

// The default device stands for "the printer" only when the keeper chose it: a machine
// without it has its printers behind the spooler. A keeper who names /dev/lp0 means the
// device, and learns that it is not there.
bool defaultPrinterIsAbsent(const Program& p) {
  if (p.printerPath != defaultPrinterDevice) return false;
  if (namedPrinter()) return false;
  struct stat st;
  return lstat(p.printerPath.c_str(), &st) != 0 && errno == ENOENT;
}

// How the report names the spooled printer, in the keeper's own QEXUPDATE_PRINTER words.
std::string spoolerName(const PrintJob& job) {
  return job.spoolerPrinter.empty() ? "lp" : std::string(spoolerPrefix) + job.spoolerPrinter;
}

[[noreturn]] void failSpooler(const PrintJob& job, const std::string& message) {
  throw Failure{message, spoolerName(job)};
}

long long monotonicMilliseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Ends lp and whatever it started, politely and then for sure, and reaps it; one stuck in
// the kernel is not waited for for ever.
void endSpooler(pid_t child) {
  kill(-child, SIGTERM);
  for (int round = 0; round < 40; ++round) {
    if (round == 10) kill(-child, SIGKILL);
    int status = 0;
    pid_t done = waitpid(child, &status, WNOHANG);
    if (done == child || (done < 0 && errno != EINTR)) return;
    sleepMilliseconds(watchIntervalMilliseconds);
  }
}

// The job's bytes in an anonymous file for lp's standard input: lp reads them at its own
// pace, and no pipe can fill up or break between the two programs.
int jobInput(const PrintJob& job) {
  int fd = memfd_create("qexupdate print job", MFD_CLOEXEC);
  if (fd < 0) failSpooler(job, messageForErrno(errno));
  int error = writeWhole(fd, job.pending);
  if (error == 0 && lseek(fd, 0, SEEK_SET) != 0) error = errno;
  if (error != 0) {
    close(fd);
    failSpooler(job, messageForErrno(error));
  }
  return fd;
}

// Starts lp from PATH, directly (never through a shell), with the job on its standard
// input. Its own messages ("request id is ...") would scribble over the screen, so with a
// terminal they go nowhere; an unattended run passes them on to its log.
pid_t startSpooler(const Program& p, const PrintJob& job, int input) {
  SpawnSetup setup;
  posix_spawn_file_actions_adddup2(&setup.actions, input, 0);
  if (p.terminal) {
    posix_spawn_file_actions_addopen(&setup.actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&setup.actions, 1, 2);
  }
  // Default signal handling, nothing blocked and a process group of its own, as for the
  // interpreter's commands: a break ends lp and anything it started.
  startInOwnProcessGroup(setup);

  std::string command = "lp", destinationSwitch = "-d", printer = job.spoolerPrinter;
  char* argv[] = {command.data(), destinationSwitch.data(), printer.data(), nullptr};
  if (printer.empty()) argv[1] = nullptr;
  pid_t child = 0;
  int error =
      posix_spawnp(&child, command.c_str(), &setup.actions, &setup.attributes, argv, environ);
  if (error == 0) return child;
  // A spooler that is not installed is a printer that is not there.
  failSpooler(job,
              error == ENOMEM || error == EAGAIN ? "Out of memory" : printerFailureMessage(error));
}

// Waits for lp to take the job, watching for a break meanwhile; the exit status tells
// whether the spooler accepted it.
int waitForSpooler(Program& p, const PrintJob& job, pid_t child) {
  int childEnd = static_cast<int>(syscall(SYS_pidfd_open, child, 0));
  ScopeExit closing([childEnd] {
    if (childEnd >= 0) close(childEnd);
  });
  long long deadline = monotonicMilliseconds() + job.spoolerWaitMilliseconds;
  for (;;) {
    int status = 0;
    pid_t done = waitpid(child, &status, WNOHANG);
    if (done == child) return status;
    if (done < 0 && errno != EINTR) failSpooler(job, "Device fault");
    try {
      takeTypedKeys(p);
      checkBreak(p);
    } catch (...) {
      endSpooler(child);
      throw;
    }
    if (monotonicMilliseconds() >= deadline) {
      endSpooler(child);
      failSpooler(job, "Device timeout");
    }
    pollfd watched = {childEnd, POLLIN, 0};
    if (childEnd >= 0)
      poll(&watched, 1, watchIntervalMilliseconds);
    else
      sleepMilliseconds(5);
  }
}

}  // namespace

// The printer is opened for each line, so a printer switched on in the middle of a report
// takes the lines from then on, and a plain file holds every line at once.
void printerLine(Program& p, std::string_view text) {
  checkBreak(p);
  const std::string& path = p.printerPath;
  bool device = isDevicePath(path);
  int flags = O_WRONLY | O_APPEND | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  if (!device) {
    flags |= O_CREAT;
    forgetKnownNames(p.knownNames);  // the file may be made now, in a folder whose names are known
  }
  int fd = retryInterrupted([&] { return open(path.c_str(), flags, 0666); });
  if (fd < 0) fail(failureMessage(device, errno, path, true));
  ScopeExit closing([fd] { close(fd); });

  std::string line(text);
  line += "\r\n";
  std::size_t done = 0;
  int waited = 0;
  while (done < line.size()) {
    ssize_t n = write(fd, line.data() + done, line.size() - done);
    if (n >= 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    int error = errno;
    if (error == EINTR) continue;
    if (error == EAGAIN && waited < busyWaitMilliseconds) {
      checkBreak(p);
      sleepMilliseconds(busyPollMilliseconds);
      waited += busyPollMilliseconds;
      continue;
    }
    fail(failureMessage(device, error, path, false));
  }
}

PrintJob openPrintJob(const Program& p) {
  PrintJob job;
  const std::string& path = p.printerPath;
  if (path.rfind(spoolerPrefix, 0) == 0) {
    job.spooled = true;
    job.spoolerPrinter = path.substr(spoolerPrefix.size());
  } else if (defaultPrinterIsAbsent(p)) {
    job.spooled = true;
  }
  return job;
}

void addPrintLine(Program& p, PrintJob& job, std::string_view text) {
  if (!job.spooled) {
    printerLine(p, text);
    return;
  }
  checkBreak(p);
  // The same bytes a device gets: a queue that passes them on untouched to a line printer
  // needs the carriage return, and the spooler's text filter reads CR LF as a line end.
  job.pending.append(text);
  job.pending.append("\r\n");
}

void endPrintJob(Program& p, PrintJob& job) {
  if (!job.spooled || job.pending.empty()) return;  // no lines, no page: as on a device
  checkBreak(p);
  int input = jobInput(job);
  pid_t child;
  {
    ScopeExit closing([input] { close(input); });
    child = startSpooler(p, job, input);
  }
  int status = waitForSpooler(p, job, child);
  job.pending.clear();
  // The spooler was there but would not take the job (no such printer, no default printer,
  // the scheduler down): the printer is in error.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) failSpooler(job, "Device fault");
}
