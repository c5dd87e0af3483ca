// The causes of failure a keeper sees, each with its words and its kind, shared by both
// programs so that qexupdate and doscmd name the same cause with the same words. The one
// table of causes and the one table from errno to cause are in errno_messages.cc.
#pragma once
#include <array>
#include <string>

#include "base/failure.h"

enum class Cause : unsigned char {
  fileNotFound,
  pathNotFound,
  badFileName,
  permissionDenied,
  accessError,
  tooManyFiles,
  diskFull,
  diskNotReady,
  outOfMemory,
  deviceIoError,
};
inline constexpr int causeCount = static_cast<int>(Cause::deviceIoError) + 1;

// "File not found", "Disk full", ...
const std::string& causeMessage(Cause cause);
// A failure for a cause, with its words and its kind.
Failure failureOf(Cause cause, std::string file = {});

// The cause the system reports with an errno value: ENOSPC is "Disk full", EIO "Device I/O
// error", EACCES "Permission denied", ...
Cause causeForErrno(int error);
std::string messageForErrno(int error);
Failure failureForErrno(int error, std::string file = {});

// Gives every cause other words, for the test that shows that no decision reads them.
void rewordCauses(const std::array<std::string, causeCount>& words);
