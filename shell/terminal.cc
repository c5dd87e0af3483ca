// Placeholder until this module is written.
#include "shell/terminal.h"
#include "shell/failure.h"

Terminal* openTerminal(std::string& message) { message = "not built yet"; return nullptr; }
void closeTerminal(Terminal*) {}
void refreshTerminal(Program&, bool) {}
void drainTerminal(Program&) {}
void waitForTerminalKey(Program&) {}
void ringBell(Program&) {}
void installSignalHandlers() {}
int pendingSignal() { return 0; }
