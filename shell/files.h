// Text files on channels 1 to 17.
// Every operation throws Failure with the message a keeper sees ("File not found", ...).
// A covered lookup is a try/catch (const Failure&) around the lookup of one name; nothing
// else catches Failure but main's failure report.
#pragma once
#include <string>
#include <string_view>

#include "shell/program.h"

// Opens a DOS file name or path (either separator, any letter case) on a channel.
// Reading: the file must exist. Appending: created when missing; otherwise writing starts
// at the end, or at the first Ctrl-Z among the last 128 bytes.
void openFile(Program& p, std::string_view name, FileMode mode, int channel);
// One field: blanks skipped, quoted or up to a comma / CR, outer blanks trimmed.
std::string readField(Program& p, int channel);
// The rest of the line up to CR (LF bytes belong to the line).
std::string readLine(Program& p, int channel);
// Writes the text, then CR LF.
void writeLine(Program& p, int channel, std::string_view text);
// Writes the text without a line end.
void writeText(Program& p, int channel, std::string_view text);
// As writeText, without looking for Ctrl-Break first: for a job's way out, which must put
// what it holds on disk even while a break or a signal is pending.
void writeTextUnchecked(Program& p, int channel, std::string_view text);
// True when the next read would find no data (end of file or a Ctrl-Z next).
bool atEnd(Program& p, int channel);
// Closes the channel if it is open; a closed channel is passed over silently. A file open
// for appending is kept open behind the scenes until closeAll, or until a command runs:
// the next opening of the same name for appending takes it up again.
void closeFile(Program& p, int channel);
// Closes every channel, and every file kept open.
void closeAll(Program& p);
// Closes the files kept open, so that no other program meets them open.
void closeKeptFiles(Program& p);
