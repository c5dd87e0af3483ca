// The failure message a keeper sees for an errno value, shared by both programs so that
// qexupdate and doscmd name the same cause with the same words.
#pragma once
#include <string>

// "Disk full" for ENOSPC, "Device I/O error" for EIO, "Permission denied" for EACCES, ...
std::string messageForErrno(int error);
