// What a Program needs from the machine before its first job, the same for the menu and
// for an unattended run: the interpreter beside it, the printer, the descriptors it may keep.
#pragma once
#include "shell/program.h"

void setUpProgram(Program& p);
