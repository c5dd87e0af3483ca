// Batch files, and "command /c" in a second interpreter.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "base/command_status.h"
#include "base/dos_names.h"
#include "base/errno_messages.h"
#include "base/failure.h"
#include "base/posix_io.h"
#include "base/start_child.h"
#include "dos/doscmd.h"

extern char** environ;

namespace {

// Deep enough for any real use, shallow enough that a batch file calling itself ends.
constexpr int maxInterpreterDepth = 8;
constexpr int maxBatchDepth = 16;

bool endsWithBat(std::string_view name) {
  if (name.size() < 4) return false;
  std::string_view tail = name.substr(name.size() - 4);
  return tail[0] == '.' && (tail[1] | 0x20) == 'b' && (tail[2] | 0x20) == 'a' &&
         (tail[3] | 0x20) == 't';
}

// The Linux path of the batch file a command word names, or "" when there is none.
std::string findBatchFile(const std::string& word) {
  size_t separator = word.find_last_of("/\\");
  std::string_view lastName = separator == std::string::npos
                                  ? std::string_view(word)
                                  : std::string_view(word).substr(separator + 1);
  std::string candidate;
  if (endsWithBat(lastName)) {
    candidate = word;
  } else if (lastName.find('.') == std::string_view::npos && !lastName.empty()) {
    candidate = word + ".bat";
  } else {
    return "";
  }
  // A batch file that cannot be looked at is not a bad command: its lines would go unrun.
  std::string path;
  try {
    path = resolveDosPath(candidate);
  } catch (const Failure& failure) {
    if (isNotThere(failure)) return "";
    throw Failure{failure.message, word, failure.kind};
  }
  struct stat info;
  if (stat(path.c_str(), &info) == 0) return S_ISREG(info.st_mode) ? path : "";
  if (errno == ENOENT || errno == ENOTDIR || errno == ELOOP) return "";
  throw failureForErrno(errno, word);
}

std::vector<std::string> childEnvironment(int depth) {
  std::vector<std::string> variables;
  for (char** variable = environ; *variable; ++variable)
    if (std::string_view(*variable).substr(0, 13) != "DOSCMD_DEPTH=")
      variables.emplace_back(*variable);
  variables.push_back("DOSCMD_DEPTH=" + std::to_string(depth));
  return variables;
}

}  // namespace

bool runBatchCommand(Doscmd& d, const std::vector<std::string>& words, Output& out) {
  std::string path = findBatchFile(words[0]);
  if (path.empty()) return false;
  // A batch that cannot be read whole, or whose lines cannot all run, has not done its work.
  if (d.batchDepth >= maxBatchDepth) {
    reportFailure(d, out, "Batch files nested too deep");
    stopCommand(d, "Illegal function call", words[0]);
    return true;
  }
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    failCommand(d, out, messageForErrno(errno), words[0]);
    return true;
  }
  std::string text;
  int error = readToEnd(fd, text);
  close(fd);
  if (error != 0) {
    failCommand(d, out, messageForErrno(error), words[0]);
    return true;
  }
  if (size_t end = text.find('\x1a'); end != std::string::npos) text.resize(end);

  ++d.batchDepth;
  for (const std::string& line : splitLines(text)) {
    runLine(d, line, out);
    if (!d.fatalMessage.empty()) break;
  }
  --d.batchDepth;
  return true;
}

void runCommandInterpreter(Doscmd& d, const std::vector<std::string>& arguments, Input& in,
                           Output& out) {
  if (arguments.empty() || (arguments[0] != "/c" && arguments[0] != "/C")) {
    reportFailure(d, out, "Required parameter missing");
    return stopCommand(d, "Illegal function call", "");
  }
  if (d.interpreterDepth >= maxInterpreterDepth) {
    reportFailure(d, out, "Too many interpreters started one inside another");
    return stopCommand(d, "Illegal function call", "");
  }
  std::string line;
  for (size_t i = 1; i < arguments.size(); ++i)
    line += (line.empty() ? "" : " ") + quoteOperand(arguments[i]);

  // The second interpreter is ended with this one, however this one ends, so that no
  // command of a job outlives it.
  ChildStart start;
  int pipeEnds[2] = {-1, -1};
  if (out.buffer) {
    if (pipe2(pipeEnds, O_CLOEXEC) != 0) return failCommand(d, out, "Too many files");
    start.descriptors.push_back({pipeEnds[1], 1});
  } else if (out.fd != 1) {
    start.descriptors.push_back({out.fd, 1});
  }
  // The child reads only the interpreter's own input, never a pipe's bytes or a file.
  start.nullInput = in.from != Input::From::standardInput;
  start.plainSignals = false;

  std::vector<std::string> variables = childEnvironment(d.interpreterDepth + 1);
  std::vector<char*> environment;
  for (std::string& variable : variables) environment.push_back(variable.data());
  environment.push_back(nullptr);
  std::string name = "doscmd", option = "/C";
  char* argv[] = {name.data(), option.data(), line.data(), nullptr};
  start.path = d.selfPath.c_str();
  start.argv = argv;
  start.environment = environment.data();

  pid_t child;
  int started = startChild(start, child);
  if (pipeEnds[1] >= 0) close(pipeEnds[1]);
  if (started != 0) {
    if (pipeEnds[0] >= 0) close(pipeEnds[0]);
    return failCommand(
        d, out, started == ENOMEM || started == EAGAIN ? "Out of memory" : "Illegal function call");
  }
  if (pipeEnds[0] >= 0) {
    readToEnd(pipeEnds[0], *out.buffer);  // a pipe that fails shows as the child's failure
    close(pipeEnds[0]);
  }
  int status = 0;
  retryInterrupted([&] { return waitpid(child, &status, 0); });
  // The second interpreter's failure is this one's: it has said why on the report
  // descriptor already; one that was killed could not.
  if (WIFSIGNALED(status)) return failCommand(d, out, commandEndedAbnormally);
  if (WIFEXITED(status) && WEXITSTATUS(status) != 0) {
    std::string message = failureForExitStatus(WEXITSTATUS(status));
    stopCommand(d, message.empty() ? commandEndedAbnormally : message, "");
    d.fatalReported = true;
  }
}
