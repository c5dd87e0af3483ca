#include "shell/command.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "shell/console.h"
#include "shell/failure.h"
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

// Reads the pipe until every writer has closed it, showing what arrives.
void showOutput(Program& p, int fd) {
  OutputShower shower{p, false, {}};
  char chunk[4096];
  for (;;) {
    ssize_t n = read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    for (ssize_t i = 0; i < n; ++i) shower.byte(chunk[i]);
    shower.flushRun();
    if (p.terminal) refreshTerminal(p, false);
  }
  shower.finish();
}

void waitFor(pid_t child) {
  int status;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
}

struct SpawnSetup {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
  }
};

}  // namespace

void runCommand(Program& p, std::string_view commandLine) {
  checkBreak(p);
  if (commandLine.size() > maxCommandLength) fail("Illegal function call");
  if (commandLine.find('\0') != std::string_view::npos) fail("Illegal function call");
  std::string interpreter = interpreterFor(p);
  if (interpreter.empty()) fail("Illegal function call");

  int pipeEnds[2];
  if (pipe2(pipeEnds, O_CLOEXEC) != 0) failToStart(errno);

  // The child starts with default signal handling and nothing blocked, whatever this
  // program has set up for its own terminal.
  SpawnSetup setup;
  posix_spawn_file_actions_addopen(&setup.actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&setup.actions, pipeEnds[1], 1);
  posix_spawn_file_actions_adddup2(&setup.actions, pipeEnds[1], 2);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  for (int signal :
       {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGTSTP, SIGTTIN, SIGTTOU, SIGWINCH, SIGCHLD})
    sigaddset(&defaults, signal);
  posix_spawnattr_setsigmask(&setup.attributes, &none);
  posix_spawnattr_setsigdefault(&setup.attributes, &defaults);
  posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::string line(commandLine);
  std::string switchC = "/C";
  char* argv[] = {interpreter.data(), switchC.data(), line.data(), nullptr};
  pid_t child;
  int error =
      posix_spawn(&child, interpreter.c_str(), &setup.actions, &setup.attributes, argv, environ);
  close(pipeEnds[1]);
  if (error != 0) {
    close(pipeEnds[0]);
    failToStart(error);
  }
  // A Ctrl-C or a signal that comes meanwhile waits in its flag until the command is done.
  try {
    showOutput(p, pipeEnds[0]);
  } catch (...) {
    close(pipeEnds[0]);  // the command's next write ends it
    waitFor(child);
    throw;
  }
  close(pipeEnds[0]);
  waitFor(child);
  checkBreak(p);
}

std::string installedInterpreterPath() {
  char buffer[4096];
  ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return "doscmd";
  std::string self(buffer, static_cast<std::size_t>(n));
  std::string::size_type slash = self.find_last_of('/');
  return (slash == std::string::npos ? std::string(".") : self.substr(0, slash)) + "/doscmd";
}
