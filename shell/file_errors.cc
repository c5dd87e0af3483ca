#include "shell/file_errors.h"

#include <sys/stat.h>

#include <cerrno>

#include "base/errno_messages.h"
#include "base/path_parts.h"

namespace {

bool isDirectory(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

Failure openFailure(int error, FileMode mode, const std::string& path) {
  if (error == ENOENT) {
    // Appending creates a missing file, so there it is always the directory that is missing.
    if (mode == FileMode::appending || !isDirectory(folderOf(path)))
      return failureOf(Cause::pathNotFound);
    return failureOf(Cause::fileNotFound);
  }
  if ((error == EACCES || error == EPERM) && mode == FileMode::reading)
    return failureOf(Cause::accessError);
  return failureForErrno(error);
}

Failure channelOpenFailure(int error, FileMode mode, const std::string& path) {
  struct stat st;
  if ((error == ELOOP || error == ENXIO) && lstat(path.c_str(), &st) == 0) {
    if (S_ISLNK(st.st_mode) && mode == FileMode::appending) return Failure{symbolicLinkRefused};
    if (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode) || S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode))
      return Failure{notRegularFile};
  }
  return openFailure(error, mode, path);
}

std::string channelFileRefusal(const struct stat& st, FileMode mode) {
  if (S_ISDIR(st.st_mode)) return causeMessage(Cause::accessError);
  if (!S_ISREG(st.st_mode)) return notRegularFile;
  if (mode == FileMode::appending && st.st_nlink > 1) return secondLinkRefused;
  return "";
}

// A printer that is not there or does not answer times out; one that reports a paper end
// (the line printer driver says ENOSPC, and so does /dev/full) is out of paper; one that
// is off line or in error (EIO) has a fault. Refused access stays "Permission denied".
std::string printerFailureMessage(int error) {
  switch (error) {
    case ENOENT:
    case ENXIO:
    case ENODEV:
    case EBUSY:
    case EAGAIN:
    case ETIMEDOUT:
      return "Device timeout";
    case ENOSPC:
      return "Out of paper";
    case EIO:
      return "Device fault";
    case EACCES:
    case EPERM:
    case EROFS:
      return "Permission denied";
    default:
      return "Device I/O error";
  }
}
