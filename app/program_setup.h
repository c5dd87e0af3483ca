// What a Program needs from the machine before its first job, the same for the menu and
// for an unattended run: the interpreter beside it, the printer, the descriptors it may keep.
#pragma once
#include <string>

#include "shell/program.h"

void setUpProgram(Program& p);

// The interpreter for a qexupdate at the path: installed, it is a helper of the program's
// own, ../libexec/qexupdate/doscmd from the program's folder; in the build tree it stands
// beside the program. The first that can be run is taken; when neither can, the one beside
// the program (so that a message names a path a keeper can look for).
std::string interpreterPathFor(const std::string& programPath);
