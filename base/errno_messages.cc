/*
 * Turns an errno value or a Cause into the words and the kind of a failure. causeForErrno picks
 * the cause, whose number then indexes two parallel tables: the constant causes, which gives the
 * kind, and the changeable copy in words(), which gives the text. rewordCauses replaces only that
 * copy, so the kind a Failure carries stays the same whatever the words are.
 */
#include "base/errno_messages.h"

#include <cerrno>
#include <utility>

namespace {

struct CauseRow {
  Cause cause;
  FailureKind kind;
  const char* message;
};

// One row per cause, in the order of Cause.
constexpr CauseRow causes[] = {
    {Cause::fileNotFound, FailureKind::fileNotThere, "File not found"},
    {Cause::pathNotFound, FailureKind::pathNotThere, "Path not found"},
    {Cause::badFileName, FailureKind::badName, "Bad file name"},
    {Cause::permissionDenied, FailureKind::other, "Permission denied"},
    {Cause::accessError, FailureKind::other, "Path/File access error"},
    {Cause::tooManyFiles, FailureKind::other, "Too many files"},
    {Cause::diskFull, FailureKind::other, "Disk full"},
    {Cause::diskNotReady, FailureKind::other, "Disk not ready"},
    {Cause::outOfMemory, FailureKind::other, "Out of memory"},
    {Cause::deviceIoError, FailureKind::other, "Device I/O error"},
};
// Stops the build when a row is missing or extra, but not when two are swapped: rowOf relies on
// their order as well.
static_assert(sizeof causes / sizeof causes[0] == causeCount);

// Filled from causes on the first call; later calls hand out the same array, with any rewording
// kept.
std::array<std::string, causeCount>& words() {
  static std::array<std::string, causeCount> table = [] {
    std::array<std::string, causeCount> shown;
    for (int i = 0; i < causeCount; ++i) shown[i] = causes[i].message;
    return shown;
  }();
  return table;
}

int rowOf(Cause cause) {
  return static_cast<int>(cause);
}

}  // namespace

const std::string& causeMessage(Cause cause) {
  return words()[rowOf(cause)];
}

// The message is copied, so a later rewordCauses leaves failures already made as they were.
Failure failureOf(Cause cause, std::string file) {
  return Failure{causeMessage(cause), std::move(file), causes[rowOf(cause)].kind};
}

// The errno values this program meets, each to its cause; any other is a device error.
Cause causeForErrno(int error) {
  switch (error) {
    case ENOENT:
      return Cause::fileNotFound;
    case ENOTDIR:
    case ELOOP:  // a path that cannot be followed to its end
      return Cause::pathNotFound;
    case EACCES:
    case EPERM:
    case EROFS:
      return Cause::permissionDenied;
    case EMFILE:
    case ENFILE:
      return Cause::tooManyFiles;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:  // the file system holds no more of this file
      return Cause::diskFull;
    case EISDIR:
    case ETXTBSY:
      return Cause::accessError;
    case ENAMETOOLONG:
    case EINVAL:
      return Cause::badFileName;
    case ENOMEDIUM:
      return Cause::diskNotReady;
    case ENOMEM:
      return Cause::outOfMemory;
    case EIO:
    default:
      return Cause::deviceIoError;
  }
}

std::string messageForErrno(int error) {
  return causeMessage(causeForErrno(error));
}

Failure failureForErrno(int error, std::string file) {
  return failureOf(causeForErrno(error), std::move(file));
}

// Assigns in place: a reference causeMessage gave out earlier stays valid and then reads the new
// words.
void rewordCauses(const std::array<std::string, causeCount>& shown) {
  words() = shown;
}
