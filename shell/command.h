// runCommand: one command line through the command interpreter, waited for.
#pragma once
#include <string_view>

#include "shell/program.h"

// Starts COMSPEC, or else Program::interpreterPath, directly (never through /bin/sh) with
// the arguments "/C" and the line, and waits. Output the line does not redirect shows on
// the screen at the cursor. Over 124 characters: Failure "Illegal function call".
void runCommand(Program& p, std::string_view commandLine);

// The doscmd beside the running executable.
std::string installedInterpreterPath();
