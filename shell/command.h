// runCommand: one command line through the command interpreter, waited for.
#pragma once
#include <string>
#include <string_view>

#include "shell/program.h"

// Starts COMSPEC, or else Program::interpreterPath, directly (never through /bin/sh) with
// the arguments "/C" and the line, and waits. Output the line does not redirect shows on
// the screen at the cursor. Over 124 characters: Failure "Illegal function call"; an
// interpreter that cannot be started fails so too, naming interpreterProblem as its file.
void runCommand(Program& p, std::string_view commandLine);

// What stands in the way of the command interpreter runCommand would start, in the keeper's
// words with what to do ("the command interpreter /usr/libexec/qexupdate/doscmd is not
// there: reinstall qexupdate, ..."); empty when it is a program that may be run.
std::string interpreterProblem(const Program& p);
// The same for an interpreter that could not be started with the error.
std::string interpreterProblem(const std::string& interpreter, int error);
