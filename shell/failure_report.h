// The ends of the program that are not selection 4: the failure report and Ctrl-Break.
#pragma once
#include "base/failure.h"
#include "shell/program.h"

// The failure in words: its message, where it happened and the file it concerns ("Disk
// full while merging the master directory (MASTER.NEW)").
std::string failureText(const Program& p, const Failure& failure);

// Line end, message and where it happened, closes every channel, "Hit any key to return
// to system", a short pause, the type-ahead dropped, one key, a line end. Each text of the
// report blanks the rest of its row, and so does the row the shell goes on on.
void reportFailure(Program& p, const Failure& failure);
// "*Break*" at the cursor, then as the failure report from closing the channels on.
void reportBreak(Program& p, const CtrlBreak& interrupt);
