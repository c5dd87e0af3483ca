#include "shell/folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "base/cp437.h"
#include "base/errno_messages.h"
#include "base/failure.h"
#include "base/posix_io.h"

void lockFolder(Program& p) {
  if (p.folderLockDepth++ > 0) return;
  // The lock is on the folder, not on a file in it, so taking it leaves nothing behind.
  int fd = retryInterrupted([] { return open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
  if (fd < 0) {
    --p.folderLockDepth;
    throw failureForErrno(errno);
  }
  if (retryInterrupted([&] { return flock(fd, LOCK_EX | LOCK_NB); }) != 0) {
    int error = errno;
    close(fd);
    --p.folderLockDepth;
    if (error == EWOULDBLOCK) throw Failure{folderLockedMessage, {}, FailureKind::folderLocked};
    // Some network file systems keep no locks: that is the folder's nature, not an I/O error.
    if (error == ENOLCK || error == EOPNOTSUPP) {
      char path[4096];
      std::string folder = getcwd(path, sizeof path) ? path : ".";
      throw Failure{noLocksMessage, utf8ToCp437(folder).value_or(folder)};
    }
    throw failureForErrno(error);
  }
  p.folderLock = fd;
}

void unlockFolder(Program& p) {
  if (p.folderLockDepth == 0 || --p.folderLockDepth > 0) return;
  close(p.folderLock);  // closing the folder lets the lock go
  p.folderLock = -1;
}
