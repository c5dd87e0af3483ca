#include "shell/command.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/command_status.h"
#include "base/cp437.h"
#include "base/errno_messages.h"
#include "base/failure.h"
#include "base/own_files.h"
#include "base/posix_io.h"
#include "base/scope_exit.h"
#include "base/start_child.h"
#include "shell/console.h"
#include "shell/files.h"
#include "shell/terminal.h"

extern char** environ;

namespace {

constexpr std::size_t maxCommandLength = 124;

std::string interpreterFor(const Program& p) {
  const char* comspec = std::getenv("COMSPEC");
  if (comspec && *comspec) return comspec;
  return p.interpreterPath;
}

[[noreturn]] void failToStart(int error) {
  fail(error == ENOMEM || error == EAGAIN ? "Out of memory" : "Illegal function call");
}

// Shows the command's output the way a DOS screen shows it: CR LF and LF end a line, a
// lone CR goes back to column 1, a tab goes to the next multiple of 8, and every other
// byte, control bytes included, is a character of its own.
struct OutputShower {
  Program& p;
  bool carriageReturnPending = false;
  std::string run;

  void flushRun() {
    std::string_view rest = run;
    while (!rest.empty()) {
      // Split at the end of the row, so a long run wraps as it goes instead of starting on
      // a fresh row the way a prompt's text would.
      const Screen& s = p.screen;
      std::size_t room = s.pendingWrap ? screenColumns : screenColumns + 1 - s.column;
      std::size_t piece = rest.size() < room ? rest.size() : room;
      printText(p, rest.substr(0, piece));
      rest.remove_prefix(piece);
    }
    run.clear();
  }

  void byte(char c) {
    if (carriageReturnPending) {
      carriageReturnPending = false;
      if (c == '\n') {
        newLine(p);
        return;
      }
      locate(p, p.screen.row, 1);
    }
    if (c == '\r' || c == '\n' || c == '\t') {
      flushRun();
      if (c == '\r')
        carriageReturnPending = true;
      else if (c == '\n')
        newLine(p);
      else {
        int column = p.screen.pendingWrap ? screenColumns + 1 : p.screen.column;
        printText(p, std::string(8 - (column - 1) % 8, ' '));
      }
      return;
    }
    run += c;
  }

  void finish() {
    flushRun();
    if (carriageReturnPending) locate(p, p.screen.row, 1);
    carriageReturnPending = false;
  }
};

// The descriptor number the interpreter writes its report line to.
constexpr int reportDescriptor = 3;
// How often a running command's terminal is looked at for Ctrl-C and the signal flags.
constexpr int watchIntervalMs = 50;

// Ends the command's whole process group, politely and then for sure. A process stuck in
// the kernel (a dead network mount) may not go even then: it is not waited for for ever.
void endCommand(pid_t child, int& status) {
  kill(-child, SIGTERM);
  for (int round = 0; round < 40; ++round) {
    if (round == 10) kill(-child, SIGKILL);
    pid_t done = waitpid(child, &status, WNOHANG);
    if (done == child || (done < 0 && errno != EINTR)) return;
    poll(nullptr, 0, watchIntervalMs);
  }
}

// True when the operator or a signal asks for a break; keys typed meanwhile stay queued.
bool breakWanted(Program& p) {
  takeTypedKeys(p);
  return pendingSignal() != 0 || p.breakRequested;
}

// A command that exited with a status other than 0, or died by a signal, could not do its
// work: its report line, or else its status, says why.
[[noreturn]] void failForStatus(int status, const std::string& report) {
  std::string message, file;
  if (!parseCommandReport(report, message, file)) {
    message = WIFEXITED(status) ? failureForExitStatus(WEXITSTATUS(status)) : "";
    if (message.empty()) message = WIFEXITED(status) ? commandFailed : commandEndedAbnormally;
  }
  throw Failure{message, file};
}

// What the report descriptor holds now (it is not waited on: the command has ended).
std::string readReport(int fd) {
  std::string report;
  readToEnd(fd, report);  // EAGAIN ends it; what came before stays
  return report;
}

// The interpreter's environment: ours, with the report descriptor's number and the names
// of the dialogue's files, which a listing of the working folder leaves out.
std::vector<std::string> commandEnvironment(const Program& p) {
  std::vector<std::string> variables;
  const std::string report = std::string(commandReportVariable) + "=";
  const std::string own = std::string(ownFilesVariable) + "=";
  for (char** variable = environ; *variable; ++variable) {
    std::string_view text = *variable;
    if (text.rfind(report, 0) != 0 && text.rfind(own, 0) != 0) variables.emplace_back(text);
  }
  variables.push_back(report + std::to_string(reportDescriptor));
  const UpdateSettings& s = p.settings;
  variables.push_back(own +
                      ownFilesValue({s.masterFileName, s.directoryListFileName, s.newFileName}));
  return variables;
}

}  // namespace

void runCommand(Program& p, std::string_view commandLine) {
  checkBreak(p);
  closeKeptFiles(p);  // no other program may meet a file of ours still open
  // What the command makes, renames or deletes in a folder is not seen here.
  forgetKnownNames(p.knownNames);
  if (commandLine.size() > maxCommandLength) fail("Illegal function call");
  if (commandLine.find('\0') != std::string_view::npos) fail("Illegal function call");
  std::string interpreter = interpreterFor(p);
  if (interpreter.empty()) fail("Illegal function call");
  // A command may run for seconds without a word: what the screen says meanwhile (that the
  // directories are being searched) is on the terminal before it starts, not held back.
  showScreen(p, true);

  int outputEnds[2], reportEnds[2];
  if (pipe2(outputEnds, O_CLOEXEC) != 0) failToStart(errno);
  if (pipe2(reportEnds, O_CLOEXEC) != 0) {
    int error = errno;
    close(outputEnds[0]);
    close(outputEnds[1]);
    failToStart(error);
  }

  // The child starts with default signal handling and nothing blocked, whatever this
  // program has set up for its own terminal, in a process group of its own, so that a
  // break ends it and everything it started. It is ended with this program, however this
  // program ends, and it keeps the folder's lock: while any process of the job is alive no
  // other job works in the folder.
  std::string line(commandLine);
  std::string switchC = "/C";
  char* argv[] = {interpreter.data(), switchC.data(), line.data(), nullptr};
  std::vector<std::string> variables = commandEnvironment(p);
  std::vector<char*> environment;
  for (std::string& variable : variables) environment.push_back(variable.data());
  environment.push_back(nullptr);
  ChildStart start;
  start.path = interpreter.c_str();
  start.argv = argv;
  start.environment = environment.data();
  start.descriptors = {{outputEnds[1], 1}, {outputEnds[1], 2}, {reportEnds[1], reportDescriptor}};
  start.nullInput = true;
  start.ownGroup = true;
  if (p.folderLock >= 0) start.inherited.push_back(p.folderLock);
  pid_t child = -1;
  int error = startChild(start, child);
  close(outputEnds[1]);
  close(reportEnds[1]);
  if (error != 0) {
    close(outputEnds[0]);
    close(reportEnds[0]);
    if (error == ENOMEM || error == EAGAIN) failToStart(error);
    // The message stays the one a program that cannot be started gets; the file it names
    // is the interpreter, with what to do about it.
    std::string problem = interpreterProblem(interpreter, error);
    throw Failure{"Illegal function call", utf8ToCp437(problem).value_or(problem)};
  }

  // Shows what the command writes, and keeps watching the terminal and the signal flags
  // while it runs: a break ends the command at once instead of after it. The child's end is
  // seen through a descriptor of its own where the kernel has one, else by looking.
  int childEnd = static_cast<int>(syscall(SYS_pidfd_open, child, 0));
  int status = 0;
  bool ended = false, broken = false;
  ScopeExit closing([&] {
    if (!ended && !broken) endCommand(child, status);  // a failure while it ran
    if (childEnd >= 0) close(childEnd);
    close(outputEnds[0]);
    close(reportEnds[0]);
  });
  {
    OutputShower shower{p, false, {}};
    bool outputOpen = true;
    while (!ended) {
      if (breakWanted(p)) {
        endCommand(child, status);
        broken = true;
        break;
      }
      // The picture follows the terminal while the command runs: a resize (which ends the
      // poll below at once), a repaint or a return from a suspend redraws it now.
      showScreen(p, false);
      pollfd watched[2] = {{outputOpen ? outputEnds[0] : -1, POLLIN, 0}, {childEnd, POLLIN, 0}};
      int timeout = outputOpen || childEnd >= 0 ? watchIntervalMs : 5;
      poll(watched, 2, timeout);
      if (outputOpen && (watched[0].revents & (POLLIN | POLLHUP | POLLERR))) {
        char chunk[4096];
        ssize_t n = read(outputEnds[0], chunk, sizeof chunk);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) {
          outputOpen = false;
        } else {
          for (ssize_t i = 0; i < n; ++i) shower.byte(chunk[i]);
          shower.flushRun();
          showScreen(p, false);
        }
        continue;
      }
      if (waitpid(child, &status, WNOHANG) == child) ended = true;
    }
    if (ended) {
      // What the command wrote before it ended is still shown.
      char chunk[4096];
      ssize_t n;
      fcntl(outputEnds[0], F_SETFL, O_NONBLOCK);
      while ((n = read(outputEnds[0], chunk, sizeof chunk)) > 0)
        for (ssize_t i = 0; i < n; ++i) shower.byte(chunk[i]);
      shower.finish();
    }
  }
  fcntl(reportEnds[0], F_SETFL, O_NONBLOCK);
  std::string report = readReport(reportEnds[0]);
  if (broken) checkBreak(p);  // throws the break that ended the command
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) failForStatus(status, report);
  checkBreak(p);
}

std::string interpreterProblem(const std::string& interpreter, int error) {
  const char* comspec = std::getenv("COMSPEC");
  bool named = comspec && *comspec && interpreter == comspec;
  std::string what = "the command interpreter " + interpreter +
                     (named ? " that COMSPEC names" : "") +
                     (error == ENOENT || error == ENOTDIR ? " is not there"
                      : error == EACCES || error == EPERM ? " may not be run (Permission denied)"
                      : error == ENOEXEC                  ? " is not a program"
                                         : " cannot be started (" + messageForErrno(error) + ")");
  return what + (named ? ": set COMSPEC to the interpreter's path, or unset it"
                       : ": reinstall qexupdate, or set COMSPEC to an interpreter's path");
}

std::string interpreterProblem(const Program& p) {
  std::string interpreter = interpreterFor(p);
  if (interpreter.empty()) return "no command interpreter is named";
  struct stat info;
  if (stat(interpreter.c_str(), &info) != 0) return interpreterProblem(interpreter, errno);
  if (!S_ISREG(info.st_mode)) return interpreterProblem(interpreter, ENOEXEC);
  if (faccessat(AT_FDCWD, interpreter.c_str(), X_OK, AT_EACCESS) != 0)
    return interpreterProblem(interpreter, errno);
  return "";
}
