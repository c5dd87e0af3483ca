// doscmd: runs one command line ("doscmd /C LINE") with our built-in commands.
#include "dos/doscmd.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#include "dos/dos_names.h"
#include "shell/failure.h"

void writeOutput(Output& out, std::string_view bytes) {
  if (out.buffer) {
    out.buffer->append(bytes);
    return;
  }
  while (!bytes.empty()) {
    ssize_t written = write(out.fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;  // a closed pipe or a full disk: nothing more to say
    bytes.remove_prefix(static_cast<size_t>(written));
  }
}

void writeMessage(Output& out, std::string_view message) {
  writeOutput(out, std::string(message) + "\r\n");
}

void reportFailure(Doscmd& d, Output& out, std::string_view message) {
  d.failed = true;
  writeMessage(out, message);
}

namespace {

std::string upperWord(std::string_view word) {
  std::string upper(word);
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return upper;
}

void runStage(Doscmd& d, std::vector<std::string> words, Input& in, Output& out) {
  if (words.empty()) return;
  // A leading @ only hides a batch line from the echo, which we never show anyway.
  if (!words[0].empty() && words[0][0] == '@') words[0].erase(0, 1);
  if (words[0].empty()) {
    words.erase(words.begin());
    if (words.empty()) return;
  }
  std::string name = upperWord(words[0]);
  std::vector<std::string> arguments(words.begin() + 1, words.end());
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
    if (upperWord(text) != "ON" && upperWord(text) != "OFF") writeMessage(out, text);
  } else if (!runBatchCommand(d, words, out)) {
    reportFailure(d, out, "Bad command or file name");
  }
}

// Opens a redirection target; -1 after reporting why not. NUL is the null device.
int openRedirection(Doscmd& d, const std::string& name, int flags, Output& messages) {
  if (upperWord(name) == "NUL") return open("/dev/null", flags, 0666);
  try {
    int fd = open(resolveDosPath(name).c_str(), flags | O_CLOEXEC, 0666);
    if (fd < 0)
      reportFailure(d, messages, (flags & O_CREAT) ? "File creation error" : "File not found");
    return fd;
  } catch (const Failure& failure) {
    reportFailure(d, messages, failure.message);
    return -1;
  }
}

bool readAll(int fd, std::string& bytes) {
  char chunk[65536];
  while (true) {
    ssize_t got = read(fd, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) return true;
    bytes.append(chunk, static_cast<size_t>(got));
  }
}

}  // namespace

void runLine(Doscmd& d, std::string_view line, Output& out) {
  ParsedLine parsed = parseCommandLine(line);
  if (!parsed.error.empty()) {
    reportFailure(d, out, parsed.error);
    return;
  }
  // Stages run one after the other, each reading what the one before wrote, so a stage's
  // output file is only opened (and emptied) once the stages before it are done.
  std::string piped;
  for (size_t i = 0; i < parsed.stages.size(); ++i) {
    const CommandStage& stage = parsed.stages[i];
    Input in;
    if (i > 0) {
      in.fromDescriptor = false;
      in.bytes = std::move(piped);
    }
    piped.clear();
    if (stage.redirectsInput) {
      int fd = openRedirection(d, stage.inputName, O_RDONLY, out);
      if (fd < 0) return;
      in.fromDescriptor = false;
      in.bytes.clear();
      bool ok = readAll(fd, in.bytes);
      close(fd);
      if (!ok) return reportFailure(d, out, "Read fault");
    }
    Output stageOut = out;
    if (i + 1 < parsed.stages.size()) stageOut = Output{-1, &piped};
    int fd = -1;
    if (stage.redirectsOutput) {
      int flags = O_WRONLY | O_CREAT | (stage.appends ? O_APPEND : O_TRUNC);
      fd = openRedirection(d, stage.outputName, flags, out);
      if (fd < 0) return;
      stageOut = Output{fd, nullptr};
    }
    try {
      runStage(d, stage.words, in, stageOut);
    } catch (const Failure& failure) {
      reportFailure(d, stageOut, failure.message);
    } catch (const std::bad_alloc&) {
      reportFailure(d, stageOut, "Insufficient memory");
    }
    if (fd >= 0) close(fd);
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
  if (access(directory.c_str(), F_OK) != 0) fail("Path not found");
}

int main(int argc, char** argv) {
  signal(SIGPIPE, SIG_IGN);  // a reader that went away must not kill us mid-file
  Doscmd d;
  if (const char* depth = getenv("DOSCMD_DEPTH")) d.interpreterDepth = atoi(depth);
  std::string first = argc >= 2 ? argv[1] : "";
  if (first == "--help") {
    Output out;
    writeOutput(out,
                "Usage: doscmd /C LINE\nRuns one command line: dir, copy, del, rename, "
                "type, sort, command /c, with | and >.\n");
    return 0;
  }
  if (first.size() < 2 || first[0] != '/' || (first[1] != 'C' && first[1] != 'c')) {
    Output err{2, nullptr};
    writeOutput(err, "Usage: doscmd /C LINE\n");
    return 2;
  }
  std::string line = first.substr(2);
  for (int i = 2; i < argc; ++i) line += (line.empty() ? "" : " ") + std::string(argv[i]);
  Output out;
  runLine(d, line, out);
  return d.failed ? 1 : 0;
}
