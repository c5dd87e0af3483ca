// The real terminal: shows a screen model with ECMA-48 sequences (only changed cells, no
// alternate screen) and reads the keys typed. It knows screens and keys and nothing of the
// program: termios, read and write stay in this thin layer; the renderer and the key
// decoder are pure.
#pragma once
#include <string>
#include <vector>

#include "shell/screen.h"

struct Terminal;

// What the terminal had typed: the keys in order, and whether Ctrl-C was among them.
struct TypedKeys {
  std::vector<std::string> keys;
  bool breakTyped = false;
};

// Opens the controlling terminal on standard input/output, or returns nullptr and sets
// the message ("qexupdate needs a terminal ..." / TERM=dumb).
Terminal* openTerminal(std::string& message);
// Restores the terminal mode and lets the terminal go (null is passed over). The picture
// stays as it is.
void closeTerminal(Terminal* t);

// Sends what changed in the screen. Unless complete, at most about 30 times a second. The
// rows the screen holds back are drawn into it first.
void refreshTerminal(Terminal& t, Screen& screen, bool complete);
// Takes in typed keys without waiting (at most every 10 ms).
TypedKeys drainTerminal(Terminal& t);
// Shows the whole screen and blocks until a key is typed or a signal arrives.
TypedKeys waitForTerminalKey(Terminal& t, Screen& screen);
// Rings the terminal bell.
void ringBell(Terminal& t);
// True while the terminal is too small to show the picture (its size as last reported).
bool terminalTooSmall(Terminal& t);

// Signals only set a flag; the program acts on it at its next step or key wait.
void installSignalHandlers();
// 0 when none arrived, else SIGINT, SIGTERM or SIGHUP.
int pendingSignal();
// The break a SIGINT or SIGTERM asked for has been taken: the report may wait for its key
// (a further signal ends that wait). A hangup stays pending.
void acknowledgeSignal();
