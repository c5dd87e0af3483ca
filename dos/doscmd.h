// doscmd, our small command interpreter: the record its procedures share, the parsed form
// of a command line, and the built-in commands. Linked into the doscmd program only.
#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/dos_names.h"
#include "base/failure.h"

// What a command reads: the interpreter's standard input, bytes (the output of the stage
// before it in a pipe) or a file (a redirected input, or the file a type before it names),
// which the sort reads piece by piece instead of holding it. The file is owned by the line.
struct Input {
  enum class From { standardInput, bytes, file };
  From from = From::standardInput;
  std::string bytes;
  int fd = -1;
  std::string name;  // the file, for a failure's report
};

// Where a command writes: a descriptor, or the buffer that feeds the next stage of a pipe.
// A write that fails is remembered, and nothing more is written there. A command that only
// passes a file along (type) may hand the next stage the file itself instead.
struct Output {
  int fd = 1;
  std::string* buffer = nullptr;
  std::string name;  // the file it goes to, for the report ("" for standard output)
  int error = 0;     // errno of the first write that failed
  Input* next = nullptr;
};

// The interpreter's own state, handed to every procedure first.
struct Doscmd {
  std::string selfPath = "/proc/self/exe";  // what "command /c" starts
  int interpreterDepth = 0;                 // interpreters above this one
  int batchDepth = 0;                       // batch files running inside this one
  // A command that could not do its work (its output not written, a file it had to change
  // left as it was): nothing further runs, and the interpreter exits with the failure's
  // status so that its caller knows.
  std::string fatalMessage;
  std::string fatalFile;
  bool fatalReported = false;  // a nested interpreter already put it on the report descriptor
  KnownNames knownNames;       // folders read for new output files, kept while only we change them
  // What every listing asks and one answer serves: the working folder's path (the
  // interpreter never changes folder), looked up at the first listing ("" when it cannot
  // be told), and the free space of each file system, by device, at its first listing.
  std::optional<std::string> workingFolder;
  std::optional<std::pair<std::uint64_t, std::uint64_t>> workingFolderIdentity;  // device, inode
  std::map<std::uint64_t, unsigned long long> freeBytesByDevice;
};

// One command of a pipeline with its own redirections.
struct CommandStage {
  std::vector<std::string> words;  // quotes removed
  bool redirectsOutput = false;
  bool appends = false;  // ">>"
  std::string outputName;
  bool redirectsInput = false;
  std::string inputName;
};

struct ParsedLine {
  std::vector<CommandStage> stages;  // joined by "|"; empty for a blank line
  std::string error;                 // set when the line is refused; nothing runs then
};

// Splits a line into pipe stages, words and redirections. Double quotes keep blanks and
// > < | & inside from meaning anything; inside quotes "" is one literal quote. An
// unquoted & refuses the whole line.
ParsedLine parseCommandLine(std::string_view line);
// A word written so that parseCommandLine gives it back unchanged.
std::string quoteOperand(std::string_view word);

// Output helpers: bytes as they are, and a message line ended by CR LF.
void writeOutput(Output& out, std::string_view bytes);
void writeMessage(Output& out, std::string_view message);
// An ordinary complaint of a command (a directory that does not exist, a pattern that
// matches nothing): its message on the command's output, and the line goes on as a result.
void reportFailure(Doscmd& d, Output& out, std::string_view message);
// A command that could not do its work: its message on the output, and the interpreter
// stops with the failure (message as qexupdate shows it, file it concerns).
void failCommand(Doscmd& d, Output& out, std::string_view message, std::string_view file = {});
// A command line the interpreter will not run as written (a parameter missing or too
// many): its words on the output, and the interpreter stops as for any failure.
void refuseCommand(Doscmd& d, Output& out, std::string_view words);
// The same, when the command has already shown its own words for it.
void stopCommand(Doscmd& d, std::string_view message, std::string_view file);

// Opens a file a command writes (a redirection target, a copy's destination) at its Linux
// path, made when missing and emptied first unless appending. Refused, with the message:
// a symbolic link in the file's place (the bytes would land outside the folder, or make a
// file there), a second hard link of a file (its other name would change too), a
// directory, a FIFO, a socket or a device (it could hold the command forever or take the
// bytes nowhere) but for the null device and the printer, each under its own name.
// Returns the descriptor, or -1 and the refusal.
int openWrittenFile(const std::string& path, bool appending, std::string& refusal);

// Opens a redirection's input or output file (NUL is the null device); -1 after failing the
// command with why. Opening never waits and never goes through a link in the name's place.
int openInput(Doscmd& d, const std::string& name, Output& messages);
int openRedirection(Doscmd& d, const std::string& name, bool appending, Output& messages);

// Runs one command line; its output goes to out unless the line redirects it.
void runLine(Doscmd& d, std::string_view line, Output& out);

// Built-in commands; arguments are the words after the command name.
void runDir(Doscmd& d, const std::vector<std::string>& arguments, Output& out);
void runCopy(Doscmd& d, const std::vector<std::string>& arguments, Output& out);
void runDel(Doscmd& d, const std::vector<std::string>& arguments, Output& out);
void runRename(Doscmd& d, const std::vector<std::string>& arguments, Output& out);
void runType(Doscmd& d, const std::vector<std::string>& arguments, Output& out);
void runSort(Doscmd& d, const std::vector<std::string>& arguments, Input& in, Output& out);
// "command /c LINE": LINE in a second interpreter, this same program started afresh.
void runCommandInterpreter(Doscmd& d, const std::vector<std::string>& arguments, Input& in,
                           Output& out);
// A command word that names a batch file (NAME or NAME.BAT): runs its lines in order and
// returns true; false when there is no such batch file.
bool runBatchCommand(Doscmd& d, const std::vector<std::string>& words, Output& out);

// The lines of a text, split at LF with a CR before it dropped; a last line without LF
// counts, an LF at the very end starts no further line.
std::vector<std::string> splitLines(std::string_view text);

// A DOS path split at its last separator into the directory (resolved, "." when absent)
// and the name or pattern after it. Throws Failure "Path not found" for a folder that is
// not there, and the real cause (naming the folder) for one that cannot be looked at.
void splitDosPath(std::string_view dosPath, std::string& directory, std::string& name);
