// The failure messages a keeper sees for what the system reports while opening, reading and
// writing files and the printer: one place for every errno the program meets.
#pragma once
#include <sys/stat.h>

#include <string>

#include "base/failure.h"
#include "shell/text_file.h"

// Opening a file on a channel: the mode decides a few (a refused read is an access error,
// a refused append is "Permission denied"), and a missing file tells a missing directory
// on its way ("Path not found") from a missing last name ("File not found").
Failure openFailure(int error, FileMode mode, const std::string& path);

// The refusals of a channel's file that is not a plain file of its own.
inline constexpr const char* notRegularFile = "Not a regular file";
inline constexpr const char* symbolicLinkRefused = "Not written through a symbolic link";
inline constexpr const char* secondLinkRefused = "Not written through a second link";

// Opening a file on a channel failed: as openFailure, but a name that is a symbolic
// link (appending never follows one), a FIFO without a reader or a socket says so.
Failure channelOpenFailure(int error, FileMode mode, const std::string& path);

// Why a file opened on a channel may not be used, or "" when it may: read or appended to,
// it must be a regular file (a directory is an access error); appended to, it must have no
// second hard link, through which the write would change a file elsewhere.
std::string channelFileRefusal(const struct stat& st, FileMode mode);

// Opening or writing the printer device.
std::string printerFailureMessage(int error);
