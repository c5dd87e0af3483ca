// Placeholder until this module is written.
#include "shell/command.h"
#include "shell/failure.h"

void runCommand(Program&, std::string_view) { fail("not built yet"); }
std::string installedInterpreterPath() { return "doscmd"; }
