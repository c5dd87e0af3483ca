// The real terminal: shows the screen model with ECMA-48 sequences (only changed cells,
// no alternate screen) and reads keys into the type-ahead queue. Termios, read and write
// stay in this thin layer; the renderer and the key decoder are pure.
#pragma once
#include <string>

#include "shell/program.h"

struct Terminal;

// Opens the controlling terminal on standard input/output, or returns nullptr and sets
// the message ("qexupdate needs a terminal ..." / TERM=dumb).
Terminal* openTerminal(std::string& message);
// Restores the terminal mode; safe to call more than once and from any way out.
void closeTerminal(Terminal* t);

// Sends what changed in the screen model. Unless complete, at most about 30 times a second.
void refreshTerminal(Program& p, bool complete);
// Takes in typed keys without waiting. Ctrl-C sets Program::breakRequested.
void drainTerminal(Program& p);
// Shows the whole picture and blocks until a key is queued or a signal arrives.
void waitForTerminalKey(Program& p);
// Rings the terminal bell.
void ringBell(Program& p);

// Signals only set a flag; the program acts on it at its next step or key wait.
void installSignalHandlers();
// 0 when none arrived, else SIGINT, SIGTERM or SIGHUP.
int pendingSignal();
// The break a SIGINT or SIGTERM asked for has been taken: the report may wait for its key
// (a further signal ends that wait). A hangup stays pending.
void acknowledgeSignal();
