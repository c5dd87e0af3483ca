// One progress row updated a million times, as the merge does for every record: locate,
// setColor and a line of about 60 characters, through the console and the terminal layer,
// with the output going to a real terminal (a pseudo-terminal drained by a thread).
// Reports the CPU seconds of the program's own thread; the goal is under one second.
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "shell/console.h"
#include "shell/program.h"
#include "shell/terminal.h"

namespace {

double seconds(const timeval& t) {
  return t.tv_sec + t.tv_usec / 1e6;
}

double cpuSeconds(int who) {
  rusage usage{};
  getrusage(who, &usage);
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

double wallSeconds() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec + ts.tv_nsec / 1e9;
}

void updateRow(Program& p, long updates) {
  char text[128];
  for (long i = 0; i < updates; ++i) {
    std::snprintf(text, sizeof text, "Looking up %-12s in its index bucket, record %8ld of %8ld",
                  i % 2 ? "GO-STRT.DAT" : "Q&A.TXT", i + 1, updates);
    locate(p, 12, 3);
    setColor(p, 14, 1);
    printText(p, text, true);
  }
}

}  // namespace

int main(int argc, char** argv) {
  long updates = argc > 1 ? std::atol(argv[1]) : 1000000;

  int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
    std::perror("posix_openpt");
    return 1;
  }
  int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
  if (slave < 0) {
    std::perror("open slave");
    return 1;
  }
  winsize ws{};
  ws.ws_row = 25;
  ws.ws_col = 80;
  ioctl(slave, TIOCSWINSZ, &ws);

  // The terminal layer works on standard input and output: put the pty there and keep the
  // real output for the report.
  int report = dup(STDOUT_FILENO);
  dup2(slave, STDIN_FILENO);
  dup2(slave, STDOUT_FILENO);
  setenv("TERM", "xterm-256color", 1);

  std::atomic<bool> done{false};
  std::atomic<long long> received{0};
  std::thread drain([&] {
    char buffer[65536];
    while (!done) {
      pollfd fd{master, POLLIN, 0};
      if (poll(&fd, 1, 50) <= 0) continue;
      ssize_t n = read(master, buffer, sizeof buffer);
      if (n > 0) received += n;
    }
  });

  std::string message;
  Terminal* terminal = openTerminal(message);
  if (!terminal) {
    dprintf(report, "%s\n", message.c_str());
    return 1;
  }
  Program p;
  p.terminal = terminal;
  p.screen.cursorVisible = false;
  clearScreen(p);
  showScreen(p, true);

  double cpuBefore = cpuSeconds(RUSAGE_THREAD);
  double wallBefore = wallSeconds();
  updateRow(p, updates);
  showScreen(p, true);
  double cpu = cpuSeconds(RUSAGE_THREAD) - cpuBefore;
  double wall = wallSeconds() - wallBefore;
  closeTerminal(terminal);

  // The same updates on the screen model alone, to show what the terminal adds.
  Program alone;
  double aloneBefore = cpuSeconds(RUSAGE_THREAD);
  updateRow(alone, updates);
  double aloneCpu = cpuSeconds(RUSAGE_THREAD) - aloneBefore;

  // Let the drain thread take the last bytes before stopping it.
  tcdrain(STDOUT_FILENO);
  done = true;
  drain.join();
  dprintf(report,
          "progress_row: %ld updates, %.3f CPU seconds in the program's thread, %.3f s wall, "
          "%lld bytes to the terminal; %.3f CPU seconds without a terminal\n",
          updates, cpu, wall, static_cast<long long>(received), aloneCpu);
  return 0;
}
