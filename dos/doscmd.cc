// doscmd: runs one command line ("doscmd /C LINE") with our built-in commands.
#include "dos/doscmd.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#include "base/command_status.h"
#include "base/dos_names.h"
#include "base/errno_messages.h"
#include "base/failure.h"
#include "base/posix_io.h"
#include "base/scope_exit.h"
#include "base/text_rules.h"
#include "base/version.h"

void writeOutput(Output& out, std::string_view bytes) {
  if (out.buffer) {
    out.buffer->append(bytes);
    return;
  }
  // After a failed write nothing more goes there: a later piece would leave a hole.
  if (out.error == 0) out.error = writeWhole(out.fd, bytes);
}

void writeMessage(Output& out, std::string_view message) {
  writeOutput(out, std::string(message) + "\r\n");
}

void reportFailure(Doscmd&, Output& out, std::string_view message) {
  writeMessage(out, message);
}

void stopCommand(Doscmd& d, std::string_view message, std::string_view file) {
  if (!d.fatalMessage.empty()) return;  // the first cause is the one to tell
  d.fatalMessage = std::string(message);
  d.fatalFile = std::string(file);
}

void refuseCommand(Doscmd& d, Output& out, std::string_view words) {
  if (!d.fatalMessage.empty()) return;
  writeMessage(out, words);
  stopCommand(d, "Illegal function call", "");
}

void failCommand(Doscmd& d, Output& out, std::string_view message, std::string_view file) {
  if (!d.fatalMessage.empty()) return;
  writeMessage(
      out, file.empty() ? std::string(message) : std::string(message) + " - " + std::string(file));
  stopCommand(d, message, file);
}

namespace {

bool sameDevice(const struct stat& info, const char* path) {
  struct stat device;
  return path && *path && stat(path, &device) == 0 && S_ISCHR(device.st_mode) &&
         device.st_rdev == info.st_rdev;
}

// The printer a command may write to, as the keeper names it.
std::string printerPath() {
  const char* printer = getenv("QEXUPDATE_PRINTER");
  return printer && *printer ? printer : "/dev/lp0";
}

}  // namespace

int openWrittenFile(const std::string& path, bool appending, std::string& refusal) {
  // The printer is the keeper's own device and may stand behind a link of its own; every
  // other name is opened as itself, never through a link in its place.
  bool printer = path == printerPath();
  int flags = O_WRONLY | O_CREAT | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | (appending ? O_APPEND : 0);
  if (!printer) flags |= O_NOFOLLOW;
  int fd = open(path.c_str(), flags, 0666);
  if (fd < 0) {
    int error = errno;
    // A link in the name's place (ELOOP under O_NOFOLLOW), a FIFO without a reader or a
    // socket (ENXIO): there is a name, but not a file to write.
    refusal = error == ELOOP || error == ENXIO ? "Path/File access error" : messageForErrno(error);
    return -1;
  }
  struct stat info;
  if (fstat(fd, &info) != 0) {
    refusal = messageForErrno(errno);
  } else if (S_ISCHR(info.st_mode)) {
    // Only the null device and the printer, each under its own name: a device node under
    // a work file's name would take the results nowhere.
    bool allowed = (printer && sameDevice(info, path.c_str())) ||
                   (path == "/dev/null" && sameDevice(info, "/dev/null"));
    if (!allowed) refusal = "Path/File access error";
  } else if (!S_ISREG(info.st_mode)) {
    refusal = "Path/File access error";
  } else if (info.st_nlink > 1) {
    // A second name of the file is another file's bytes: emptying or appending to it here
    // would change that file too.
    refusal = "Path/File access error";
  } else if (!appending && info.st_size > 0 && ftruncate(fd, 0) != 0) {
    // Emptied only once it is known to be ours to empty; a new file (each listing piece of a
    // batch) is empty already.
    refusal = messageForErrno(errno);
  }
  if (refusal.empty() && fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0)
    refusal = messageForErrno(errno);
  if (!refusal.empty()) {
    close(fd);
    return -1;
  }
  return fd;
}

namespace {

void runStage(Doscmd& d, std::vector<std::string> words, Input& in, Output& out) {
  if (words.empty()) return;
  // A leading @ only hides a batch line from the echo, which we never show anyway.
  if (!words[0].empty() && words[0][0] == '@') words[0].erase(0, 1);
  if (words[0].empty()) {
    words.erase(words.begin());
    if (words.empty()) return;
  }
  std::string name = upperCase(words[0]);
  std::vector<std::string> arguments(words.begin() + 1, words.end());
  // What is known of a folder's names holds while only new output files are made there.
  if (name == "COPY" || name == "DEL" || name == "ERASE" || name == "RENAME" || name == "REN" ||
      name == "COMMAND")
    forgetKnownNames(d.knownNames);
  if (name == "DIR") {
    runDir(d, arguments, out);
  } else if (name == "COPY") {
    runCopy(d, arguments, out);
  } else if (name == "DEL" || name == "ERASE") {
    runDel(d, arguments, out);
  } else if (name == "RENAME" || name == "REN") {
    runRename(d, arguments, out);
  } else if (name == "TYPE") {
    runType(d, arguments, out);
  } else if (name == "SORT") {
    runSort(d, arguments, in, out);
  } else if (name == "COMMAND") {
    runCommandInterpreter(d, arguments, in, out);
  } else if (name == "REM") {
  } else if (name == "ECHO") {
    std::string text;
    for (const std::string& argument : arguments) text += (text.empty() ? "" : " ") + argument;
    if (upperCase(text) != "ON" && upperCase(text) != "OFF") writeMessage(out, text);
  } else if (!runBatchCommand(d, words, out)) {
    reportFailure(d, out, "Bad command or file name");
    stopCommand(d, "Illegal function call", words[0]);
  }
}

// The Linux path of a redirection's file; false after failing the command with why it could
// not be found.
bool resolveOperand(Doscmd& d, const std::string& name, Output& messages, std::string& path) {
  try {
    path = resolveDosPath(name, &d.knownNames);
    return true;
  } catch (const Failure& failure) {
    failCommand(d, messages, failure.message, name);
    return false;
  }
}

// Opens a redirected input; -1 after failing the command. NUL is the null device.
// Opening never waits: a FIFO, a socket or a device in the file's place would hold the
// command (and the update behind it) forever, so it is refused.
int openInput(Doscmd& d, const std::string& name, Output& messages) {
  if (upperCase(name) == "NUL") return open("/dev/null", O_RDONLY | O_CLOEXEC);
  std::string path;
  if (!resolveOperand(d, name, messages, path)) return -1;
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    failCommand(d, messages, messageForErrno(errno), name);
    return -1;
  }
  struct stat info;
  bool readable = fstat(fd, &info) == 0 &&
                  (S_ISCHR(info.st_mode)
                       ? sameDevice(info, "/dev/null") || sameDevice(info, printerPath().c_str())
                       : S_ISREG(info.st_mode));
  if (!readable) {
    close(fd);
    failCommand(d, messages, "Path/File access error", name);
    return -1;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

// Opens a redirection target; -1 after failing the command. NUL is the null device.
int openRedirection(Doscmd& d, const std::string& name, bool appending, Output& messages) {
  int nullFlags = O_WRONLY | O_CLOEXEC | (appending ? O_APPEND : 0);
  if (upperCase(name) == "NUL") return open("/dev/null", nullFlags);
  std::string path;
  if (!resolveOperand(d, name, messages, path)) return -1;
  std::string refusal;
  int fd = openWrittenFile(path, appending, refusal);
  if (fd < 0) {
    failCommand(d, messages, refusal, name);
    return -1;
  }
  noteMadeName(d.knownNames, path);
  return fd;
}

}  // namespace

void runLine(Doscmd& d, std::string_view line, Output& out) {
  if (!d.fatalMessage.empty()) return;
  ParsedLine parsed = parseCommandLine(line);
  if (!parsed.error.empty()) {
    reportFailure(d, out, parsed.error);
    stopCommand(d, "Illegal function call", "");  // a line we cannot read is not run
    return;
  }
  // Stages run one after the other, each reading what the one before wrote, so a stage's
  // output file is only opened (and emptied) once the stages before it are done.
  std::string piped;
  int typedFile = -1;  // the file of a "type FILE" whose bytes the sort after it reads itself
  std::string typedName;
  for (size_t i = 0; i < parsed.stages.size(); ++i) {
    const CommandStage& stage = parsed.stages[i];
    Input in;
    if (i > 0) {
      in.fromDescriptor = false;
      in.bytes = std::move(piped);
    }
    piped.clear();
    ScopeExit closing([&] {
      if (in.fd >= 0) close(in.fd);
    });
    if (typedFile >= 0) {
      in.fd = typedFile;
      in.name = typedName;
      typedFile = -1;
    }
    // A sort reads a file piece by piece, so that it never holds more of it than a run.
    bool sorting = !stage.words.empty() && upperCase(stage.words[0]) == "SORT";
    if (i + 1 < parsed.stages.size() && !stage.redirectsInput && !stage.redirectsOutput &&
        stage.words.size() == 2 && upperCase(stage.words[0]) == "TYPE") {
      const CommandStage& next = parsed.stages[i + 1];
      if (!next.redirectsInput && !next.words.empty() && upperCase(next.words[0]) == "SORT") {
        Output piping{-1, &piped, {}, 0};
        try {
          typedFile = openTypedFile(d, stage.words[1], piping);
        } catch (const Failure& failure) {
          failCommand(d, piping, failure.message, failure.file);
        }
        if (typedFile < 0) return;
        typedName = stage.words[1];
        continue;
      }
    }
    if (stage.redirectsInput) {
      int fd = openInput(d, stage.inputName, out);
      if (fd < 0) return;
      in.fromDescriptor = false;
      in.bytes.clear();
      if (sorting && in.fd < 0) {
        in.fd = fd;
        in.name = stage.inputName;
      } else {
        int error = readToEnd(fd, in.bytes);
        close(fd);
        if (error != 0) return failCommand(d, out, messageForErrno(error), stage.inputName);
      }
    }
    // The stage writes to the line's output, the next stage's buffer or its own file.
    Output piping{-1, &piped, {}, 0};
    Output redirected;
    Output* stageOut = i + 1 < parsed.stages.size() ? &piping : &out;
    int fd = -1;
    if (stage.redirectsOutput) {
      fd = openRedirection(d, stage.outputName, stage.appends, out);
      if (fd < 0) return;
      redirected = Output{fd, nullptr, stage.outputName, 0};
      stageOut = &redirected;
    }
    try {
      runStage(d, stage.words, in, *stageOut);
    } catch (const Failure& failure) {
      failCommand(d, *stageOut, failure.message, failure.file);
    } catch (const std::bad_alloc&) {
      failCommand(d, *stageOut, "Out of memory");
    }
    if (fd >= 0 && close(fd) != 0 && redirected.error == 0) redirected.error = errno;
    if (stageOut->error != 0) failCommand(d, out, messageForErrno(stageOut->error), stageOut->name);
    if (!d.fatalMessage.empty()) return;
  }
}

std::vector<std::string> splitLines(std::string_view text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string line(text.substr(start, end - start));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    start = end + 1;
  }
  return lines;
}

bool isNotThere(const Failure& failure) {
  return failure.message == "Path not found" || failure.message == "File not found" ||
         failure.message == "Bad file name";
}

void splitDosPath(std::string_view dosPath, std::string& directory, std::string& name) {
  size_t separator = dosPath.find_last_of("/\\");
  if (separator == std::string_view::npos) {
    directory = ".";
    name = std::string(dosPath);
    return;
  }
  name = std::string(dosPath.substr(separator + 1));
  std::string_view directoryPart = dosPath.substr(0, separator);
  directory = directoryPart.empty() ? "/" : resolveDosPath(directoryPart);
  if (access(directory.c_str(), F_OK) != 0) {
    // Only a folder that is not there is not found; one that cannot be looked at may hold
    // the very files the command is to work on.
    if (errno == ENOENT || errno == ENOTDIR) fail("Path not found");
    throw Failure{messageForErrno(errno), directory};
  }
}

int main(int argc, char** argv) {
  signal(SIGPIPE, SIG_IGN);  // a reader that went away must not kill us mid-file
  Doscmd d;
  if (const char* depth = getenv("DOSCMD_DEPTH")) d.interpreterDepth = atoi(depth);
  std::string first = argc >= 2 ? argv[1] : "";
  if (first == "--help") {
    Output out;
    writeOutput(out,
                "Usage: doscmd /C LINE\n       doscmd --help | --version\nRuns one command "
                "line: dir, copy, del, rename, type, sort, command /c, with | and >.\n");
    return 0;
  }
  if (first == "--version") {
    // The version as qexupdate shows it, from the same build version.
    Output out;
    writeOutput(out, "doscmd " + shownVersion() + "\n");
    return 0;
  }
  if (first.size() < 2 || first[0] != '/' || (first[1] != 'C' && first[1] != 'c')) {
    Output err{2, nullptr, {}, 0};
    writeOutput(err, "Usage: doscmd /C LINE\n");
    return 2;
  }
  std::string line = first.substr(2);
  for (int i = 2; i < argc; ++i) line += (line.empty() ? "" : " ") + std::string(argv[i]);
  Output out;
  runLine(d, line, out);
  if (out.error != 0) failCommand(d, out, messageForErrno(out.error), "");
  if (d.fatalMessage.empty()) return 0;
  // The caller learns the cause from the status, and the file from the report line.
  if (!d.fatalReported) {
    if (const char* report = getenv(commandReportVariable)) {
      std::string text = commandReportLine(d.fatalMessage, d.fatalFile);
      if (write(atoi(report), text.data(), text.size()) < 0) {
      }  // the status alone still tells
    }
  }
  return exitStatusForFailure(d.fatalMessage);
}
