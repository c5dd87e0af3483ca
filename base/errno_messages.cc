#include "base/errno_messages.h"

#include <cerrno>

std::string messageForErrno(int error) {
  switch (error) {
    case ENOENT:
      return "File not found";
    case ENOTDIR:
    case ELOOP:  // a path that cannot be followed to its end
      return "Path not found";
    case EACCES:
    case EPERM:
    case EROFS:
      return "Permission denied";
    case EMFILE:
    case ENFILE:
      return "Too many files";
    case ENOSPC:
    case EDQUOT:
    case EFBIG:  // the file system holds no more of this file
      return "Disk full";
    case EISDIR:
    case ETXTBSY:
      return "Path/File access error";
    case ENAMETOOLONG:
    case EINVAL:
      return "Bad file name";
    case ENOMEDIUM:
      return "Disk not ready";
    case ENOMEM:
      return "Out of memory";
    case EIO:
    default:
      return "Device I/O error";
  }
}
