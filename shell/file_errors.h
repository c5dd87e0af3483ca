// The failure messages a keeper sees for what the system reports while opening, reading and
// writing files and the printer: one place for every errno the program meets.
#pragma once
#include <string>

#include "shell/text_file.h"

// Opening a file on a channel: the mode decides a few (a refused read is an access error,
// a refused append is "Permission denied"), and a missing file tells a missing directory
// on its way ("Path not found") from a missing last name ("File not found").
std::string openFailureMessage(int error, FileMode mode, const std::string& path);

// Opening or writing the printer device.
std::string printerFailureMessage(int error);
