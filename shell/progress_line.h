// The progress of an unattended run, when its standard error is a terminal: one line,
// redrawn in place, with the step and the count it names (Program::progressCounter): the
// lines the merge or the files the search has done.
#pragma once
#include "shell/program.h"

// Redraws the line (at most about 10 times a second) when Program::progressOnStandardError.
void showProgressLine(Program& p);
// Clears the line, so that the summary or a failure starts on a clean one.
void endProgressLine(Program& p);
