#include "shell/folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "base/errno_messages.h"
#include "base/failure.h"
#include "base/posix_io.h"

void lockFolder(Program& p) {
  if (p.folderLockDepth++ > 0) return;
  // The lock is on the folder, not on a file in it, so taking it leaves nothing behind.
  int fd = retryInterrupted([] { return open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
  if (fd < 0) {
    --p.folderLockDepth;
    fail(messageForErrno(errno));
  }
  if (retryInterrupted([&] { return flock(fd, LOCK_EX | LOCK_NB); }) != 0) {
    int error = errno;
    close(fd);
    --p.folderLockDepth;
    if (error == EWOULDBLOCK) fail(folderLockedMessage);
    fail(messageForErrno(error));
  }
  p.folderLock = fd;
}

void unlockFolder(Program& p) {
  if (p.folderLockDepth == 0 || --p.folderLockDepth > 0) return;
  close(p.folderLock);  // closing the folder lets the lock go
  p.folderLock = -1;
}
