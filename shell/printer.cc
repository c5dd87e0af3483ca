#include "shell/printer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "base/errno_messages.h"
#include "base/failure.h"
#include "base/posix_io.h"
#include "base/scope_exit.h"
#include "shell/console.h"
#include "shell/file_errors.h"
#include "shell/files.h"

namespace {

// A busy printer gets this long to take a line before it counts as timed out.
constexpr int busyWaitMilliseconds = 10000;
constexpr int busyPollMilliseconds = 100;

bool isDevicePath(const std::string& path) {
  return path.rfind("/dev/", 0) == 0;
}

std::string failureMessage(bool device, int error, const std::string& path, bool opening) {
  if (device) return printerFailureMessage(error);
  return opening ? openFailureMessage(error, FileMode::appending, path) : messageForErrno(error);
}

}  // namespace

// The printer is opened for each line, so a printer switched on in the middle of a report
// takes the lines from then on, and a plain file holds every line at once.
void printerLine(Program& p, std::string_view text) {
  checkBreak(p);
  const std::string& path = p.printerPath;
  bool device = isDevicePath(path);
  int flags = O_WRONLY | O_APPEND | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  if (!device) flags |= O_CREAT;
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
