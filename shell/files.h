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
// Reading: the file must be a regular file. Appending: it must be a regular file with no
// second hard link, and is never reached through a symbolic link (a device, FIFO, socket or
// link is refused with a message that says so).
//
// A line ends at CR LF, at a lone LF or at a lone CR, whatever the file's other line ends
// are; a Ctrl-Z ends the data. Every read looks for Ctrl-Break before each piece it takes
// from the file, so that no read outlasts a break.
// One field: blanks skipped, quoted or up to a comma / line end, outer blanks trimmed.
std::string readField(Program& p, int channel);
// The rest of the line up to its line end, which is consumed.
std::string readLine(Program& p, int channel);
// Writes the text, then CR LF. Lines are gathered and go to the file in pieces that end on
// a line end (see gatherPieceBytes): the file holds whole lines at every moment. A piece
// that fails part way is cut back to the whole lines that went out, and the failure names
// the file (and says it may end in a partial line when the cut back failed as well); the
// lines still gathered for that file are lost with it.
void writeLine(Program& p, int channel, std::string_view text);
// Writes the text without a line end.
void writeText(Program& p, int channel, std::string_view text);
// As writeText, without looking for Ctrl-Break first: for a job's way out, which must put
// what it holds on disk even while a break or a signal is pending.
void writeTextUnchecked(Program& p, int channel, std::string_view text);
// True when the next read would find no data (end of file or a Ctrl-Z next).
bool atEnd(Program& p, int channel);
// Closes the channel if it is open; a closed channel is passed over silently. A file open
// for appending is kept open behind the scenes, with the lines gathered for it, until
// closeAll or closeKeptFiles: the next opening of the same name for appending takes it up
// again. Opening the file for reading, or syncing it, writes its gathered lines first.
// A file written through that fails to close (a write-back the file system could not do)
// throws Failure naming it, once every other file is closed; while a failure or a break is
// being handled nothing more is thrown.
void closeFile(Program& p, int channel);
// Closes every channel, and every file kept open.
void closeAll(Program& p);
// Writes every gathered line (of the channels still open too) and closes the files kept
// open, so that no other program meets them open or without their last lines: before a
// command runs, and where a step ends but leaves a channel open.
void closeKeptFiles(Program& p);
// Puts a written file and its folder's entry on stable storage, so that a job that says it
// is done means on disk. A file that is not there (never written) is passed over.
void syncFile(Program& p, std::string_view name);
