// The files a command line opens for its redirections and its commands' own output, and the
// split of a DOS path into its folder and name.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "base/dos_names.h"
#include "base/errno_messages.h"
#include "base/failure.h"
#include "base/printer_name.h"
#include "base/text_rules.h"
#include "dos/doscmd.h"

namespace {

bool sameDevice(const struct stat& info, const char* path) {
  struct stat device;
  return path && *path && stat(path, &device) == 0 && S_ISCHR(device.st_mode) &&
         device.st_rdev == info.st_rdev;
}

}  // namespace

int openWrittenFile(const std::string& path, bool appending, std::string& refusal) {
  // The printer is the keeper's own device and may stand behind a link of its own; every
  // other name is opened as itself, never through a link in its place.
  bool printer = path == printerPath();
  int flags = O_WRONLY | O_CREAT | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | (appending ? O_APPEND : 0);
  if (!printer) flags |= O_NOFOLLOW;
  int fd = open(path.c_str(), flags, 0666);
  if (fd < 0) {
    int error = errno;
    // A link in the name's place (ELOOP under O_NOFOLLOW), a FIFO without a reader or a
    // socket (ENXIO): there is a name, but not a file to write.
    refusal = error == ELOOP || error == ENXIO ? causeMessage(Cause::accessError)
                                               : messageForErrno(error);
    return -1;
  }
  struct stat info;
  if (fstat(fd, &info) != 0) {
    refusal = messageForErrno(errno);
  } else if (S_ISCHR(info.st_mode)) {
    // Only the null device and the printer, each under its own name: a device node under
    // a work file's name would take the results nowhere.
    bool allowed = (printer && sameDevice(info, path.c_str())) ||
                   (path == "/dev/null" && sameDevice(info, "/dev/null"));
    if (!allowed) refusal = causeMessage(Cause::accessError);
  } else if (!S_ISREG(info.st_mode)) {
    refusal = causeMessage(Cause::accessError);
  } else if (info.st_nlink > 1) {
    // A second name of the file is another file's bytes: emptying or appending to it here
    // would change that file too.
    refusal = causeMessage(Cause::accessError);
  } else if (!appending && info.st_size > 0 && ftruncate(fd, 0) != 0) {
    // Emptied only once it is known to be ours to empty; a new file (each listing piece of a
    // batch) is empty already.
    refusal = messageForErrno(errno);
  }
  if (refusal.empty() && fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0)
    refusal = messageForErrno(errno);
  if (!refusal.empty()) {
    close(fd);
    return -1;
  }
  return fd;
}

namespace {

// The Linux path of a redirection's file; false after failing the command with why it could
// not be found.
bool resolveOperand(Doscmd& d, const std::string& name, Output& messages, std::string& path) {
  try {
    path = resolveDosPath(name, &d.knownNames);
    return true;
  } catch (const Failure& failure) {
    failCommand(d, messages, failure.message, name);
    return false;
  }
}

}  // namespace

// Opening never waits: a FIFO, a socket or a device in the file's place would hold the
// command (and the update behind it) forever, so it is refused.
int openInput(Doscmd& d, const std::string& name, Output& messages) {
  if (upperCase(name) == "NUL") return open("/dev/null", O_RDONLY | O_CLOEXEC);
  std::string path;
  if (!resolveOperand(d, name, messages, path)) return -1;
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    failCommand(d, messages, messageForErrno(errno), name);
    return -1;
  }
  struct stat info;
  bool readable = fstat(fd, &info) == 0 &&
                  (S_ISCHR(info.st_mode)
                       ? sameDevice(info, "/dev/null") || sameDevice(info, printerPath().c_str())
                       : S_ISREG(info.st_mode));
  if (!readable) {
    close(fd);
    failCommand(d, messages, causeMessage(Cause::accessError), name);
    return -1;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

int openRedirection(Doscmd& d, const std::string& name, bool appending, Output& messages) {
  int nullFlags = O_WRONLY | O_CLOEXEC | (appending ? O_APPEND : 0);
  if (upperCase(name) == "NUL") return open("/dev/null", nullFlags);
  std::string path;
  if (!resolveOperand(d, name, messages, path)) return -1;
  std::string refusal;
  int fd = openWrittenFile(path, appending, refusal);
  if (fd < 0) {
    failCommand(d, messages, refusal, name);
    return -1;
  }
  noteMadeName(d.knownNames, path);
  return fd;
}

void splitDosPath(std::string_view dosPath, std::string& directory, std::string& name) {
  size_t separator = dosPath.find_last_of("/\\");
  if (separator == std::string_view::npos) {
    directory.assign(1, '.');
    name = std::string(dosPath);
    return;
  }
  name = std::string(dosPath.substr(separator + 1));
  std::string_view directoryPart = dosPath.substr(0, separator);
  directory = directoryPart.empty() ? "/" : resolveDosPath(directoryPart);
  if (access(directory.c_str(), F_OK) != 0) {
    // Only a folder that is not there is not found; one that cannot be looked at may hold
    // the very files the command is to work on.
    if (errno == ENOENT || errno == ENOTDIR) throw failureOf(Cause::pathNotFound);
    throw failureForErrno(errno, directory);
  }
}
