#include "shell/terminal.h"

#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "shell/key_decoder.h"
#include "shell/keys.h"
#include "shell/render.h"

struct Terminal {
  int in = STDIN_FILENO;
  int out = STDOUT_FILENO;
  termios saved{};
  bool closed = false;
  bool outputBroken = false;
  unsigned char erase = 127;
  RenderCapabilities caps;
  ShownScreen shown;
  bool needFull = true;
  int rows = screenRows;
  int columns = screenColumns;
  bool tooSmallShown = false;
  std::int64_t lastRefresh = 0;
  std::int64_t lastDrain = 0;
  std::string typed;  // bytes read but not yet decoded (a sequence still arriving)
  std::int64_t typedSince = 0;
};

namespace {

// The signal flags: the only state outside the records, since a handler can reach no other.
volatile sig_atomic_t signalSeen = 0;
volatile sig_atomic_t resizeSeen = 0;

constexpr std::int64_t millisecond = 1000000;
constexpr std::int64_t refreshInterval = 33 * millisecond;
constexpr std::int64_t drainInterval = 10 * millisecond;

// The coarse clock costs a few nanoseconds; refreshTerminal and drainTerminal are called
// before every console primitive, and their throttles need no finer steps.
std::int64_t coarseNow() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
  return std::int64_t(ts.tv_sec) * 1000 * millisecond + ts.tv_nsec;
}

std::int64_t preciseNow() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return std::int64_t(ts.tv_sec) * 1000 * millisecond + ts.tv_nsec;
}

void writeAll(Terminal* t, std::string_view bytes) {
  while (!bytes.empty() && !t->outputBroken) {
    ssize_t n = write(t->out, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && errno == EAGAIN) {
      pollfd fd{t->out, POLLOUT, 0};
      poll(&fd, 1, 100);
    } else {
      // The terminal is gone (hangup): stop writing and end as for SIGHUP.
      t->outputBroken = true;
      if (!signalSeen) signalSeen = SIGHUP;
    }
  }
}

void readSize(Terminal* t) {
  winsize ws{};
  if (ioctl(t->out, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
    t->rows = ws.ws_row;
    t->columns = ws.ws_col;
  } else {
    t->rows = screenRows;
    t->columns = screenColumns;
  }
}

void restore(Terminal* t) {
  if (!t || t->closed) return;
  t->closed = true;
  writeAll(t, "\x1b[0m\x1b[?7h\x1b[?25h");
  tcsetattr(t->in, TCSADRAIN, &t->saved);
}

// Word-wrapped to the width, from the top left of a cleared terminal.
void showTooSmall(Terminal* t) {
  std::string message = "qexupdate needs a terminal of at least 80x25; this one is " +
                        std::to_string(t->columns) + "x" + std::to_string(t->rows) +
                        " \xe2\x80\x94 please enlarge it";
  std::string out = "\x1b[?7l\x1b[0m\x1b[H\x1b[2J";
  int row = 1;
  std::size_t start = 0;
  auto width = static_cast<std::size_t>(t->columns);
  while (start < message.size() && row <= t->rows) {
    std::size_t end = message.size();
    if (end - start > width) {
      end = message.rfind(' ', start + width);
      if (end == std::string::npos || end <= start) end = start + width;
    }
    out += "\x1b[" + std::to_string(row) + "H" + message.substr(start, end - start);
    start = end;
    while (start < message.size() && message[start] == ' ') ++start;
    ++row;
  }
  out += "\x1b[?25h";
  writeAll(t, out);
  forgetShown(t->shown);
  t->needFull = true;
}

// Reads what the terminal has typed without waiting.
void readTyped(Terminal* t) {
  for (int round = 0; round < 16; ++round) {
    pollfd fd{t->in, POLLIN, 0};
    int ready = poll(&fd, 1, 0);
    if (ready <= 0) return;
    if (!(fd.revents & POLLIN)) {
      if (fd.revents & (POLLHUP | POLLERR | POLLNVAL))
        signalSeen = signalSeen ? signalSeen : SIGHUP;
      return;
    }
    char buffer[4096];
    ssize_t n = read(t->in, buffer, sizeof buffer);
    if (n > 0) {
      if (t->typed.empty()) t->typedSince = preciseNow();
      t->typed.append(buffer, static_cast<std::size_t>(n));
    } else if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
      return;
    } else {
      if (!signalSeen) signalSeen = SIGHUP;  // end of input: the terminal hung up
      return;
    }
  }
}

// Turns the typed bytes into keys; a started sequence waits for its rest up to the timeout.
void decodeTyped(Terminal* t, TypedKeys& typed) {
  while (!t->typed.empty()) {
    bool timedOut = preciseNow() - t->typedSince >= escapeTimeoutMs * millisecond;
    DecodedKey k = decodeKey(t->typed, t->erase, timedOut);
    if (k.status == DecodeStatus::needMore) return;
    t->typed.erase(0, k.consumed);
    t->typedSince = preciseNow();
    if (k.status == DecodeStatus::refused) {
      ringBell(*t);
    } else if (k.status == DecodeStatus::key) {
      if (k.key == keyCtrlC)
        typed.breakTyped = true;
      else
        typed.keys.push_back(k.key);
    }
  }
}

void onSignal(int signal) {
  if (signalSeen != SIGHUP) signalSeen = signal;  // a hangup outranks any later signal
}
void onResize(int) {
  resizeSeen = 1;
}

void draw(const Screen& screen, Terminal* t) {
  if (resizeSeen) {
    resizeSeen = 0;
    readSize(t);
    t->needFull = true;
    t->tooSmallShown = false;
  }
  if (t->rows < screenRows || t->columns < screenColumns) {
    if (!t->tooSmallShown) showTooSmall(t);
    t->tooSmallShown = true;
    return;
  }
  t->tooSmallShown = false;
  std::string out = t->needFull ? renderFull(t->shown, screen, t->caps)
                                : renderChanges(t->shown, screen, t->caps);
  t->needFull = false;
  if (!out.empty()) writeAll(t, out);
}

}  // namespace

Terminal* openTerminal(std::string& message) {
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
    message = "qexupdate needs a terminal: its standard input and output must both be a terminal";
    return nullptr;
  }
  const char* term = std::getenv("TERM");
  std::string termName = term ? term : "";
  if (termName.empty() || termName == "dumb") {
    message = "qexupdate needs a terminal that can move the cursor; TERM is " +
              (termName.empty() ? std::string("not set") : "\"" + termName + "\"");
    return nullptr;
  }
  Terminal* t = new Terminal;
  if (tcgetattr(t->in, &t->saved) != 0) {
    message = std::string("qexupdate cannot set up the terminal: ") + std::strerror(errno);
    delete t;
    return nullptr;
  }
  termios raw = t->saved;
  // Every key as typed: Ctrl-C arrives as byte 3, and we write CR LF ourselves.
  raw.c_lflag &= ~(ICANON | ECHO | ECHONL | ISIG | IEXTEN);
  raw.c_iflag &= ~(ICRNL | INLCR | IGNCR | IXON | ISTRIP | BRKINT | INPCK);
  raw.c_oflag &= ~OPOST;
  raw.c_cflag |= CS8;
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  if (tcsetattr(t->in, TCSADRAIN, &raw) != 0) {
    message = std::string("qexupdate cannot set up the terminal: ") + std::strerror(errno);
    delete t;
    return nullptr;
  }
  if (t->saved.c_cc[VERASE] != _POSIX_VDISABLE) t->erase = t->saved.c_cc[VERASE];
  // The Linux console shows bright colours as bold.
  t->caps.brightColors = termName.rfind("linux", 0) != 0;
  readSize(t);
  forgetShown(t->shown);
  return t;
}

// The last picture stays on the terminal, with the cursor where the program left it.
void closeTerminal(Terminal* t) {
  restore(t);
}

void refreshTerminal(Terminal& terminal, const Screen& screen, bool complete) {
  Terminal* t = &terminal;
  if (!complete && !resizeSeen) {
    std::int64_t now = coarseNow();
    if (now - t->lastRefresh < refreshInterval) return;
    t->lastRefresh = now;
  } else {
    t->lastRefresh = coarseNow();
  }
  if (t->closed) return;
  draw(screen, t);
}

TypedKeys drainTerminal(Terminal& terminal) {
  Terminal* t = &terminal;
  TypedKeys typed;
  std::int64_t now = coarseNow();
  if (now - t->lastDrain < drainInterval) return typed;
  t->lastDrain = now;
  if (t->closed) return typed;
  readTyped(t);
  decodeTyped(t, typed);
  return typed;
}

TypedKeys waitForTerminalKey(Terminal& terminal, const Screen& screen) {
  Terminal* t = &terminal;
  TypedKeys typed;
  if (t->closed) return typed;
  refreshTerminal(terminal, screen, true);
  // The signals stay blocked between looking at their flags and sleeping; ppoll lets them
  // in only while it sleeps, so none slips through in between and leaves us waiting.
  sigset_t blocked, open;
  sigemptyset(&blocked);
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGWINCH}) sigaddset(&blocked, signal);
  sigprocmask(SIG_BLOCK, &blocked, &open);
  readTyped(t);
  decodeTyped(t, typed);
  while (typed.keys.empty() && !typed.breakTyped && !signalSeen) {
    if (resizeSeen) {
      refreshTerminal(terminal, screen, true);
      continue;
    }
    timespec timeout{};
    timespec* limit = nullptr;
    if (!t->typed.empty()) {
      std::int64_t left = escapeTimeoutMs * millisecond - (preciseNow() - t->typedSince);
      if (left < 0) left = 0;
      timeout.tv_sec = static_cast<time_t>(left / (1000 * millisecond));
      timeout.tv_nsec = static_cast<long>(left % (1000 * millisecond));
      limit = &timeout;
    }
    pollfd fd{t->in, POLLIN, 0};
    int ready = ppoll(&fd, 1, limit, &open);
    if (ready < 0 && errno != EINTR) {
      if (!signalSeen) signalSeen = SIGHUP;
      break;
    }
    readTyped(t);
    decodeTyped(t, typed);
  }
  sigprocmask(SIG_SETMASK, &open, nullptr);
  return typed;
}

void ringBell(Terminal& t) {
  if (!t.closed) writeAll(&t, "\a");
}

void installSignalHandlers() {
  struct sigaction action {};
  sigemptyset(&action.sa_mask);
  // SA_RESTART keeps file reads and writes elsewhere from failing with EINTR; poll()
  // in the key wait still returns at once.
  action.sa_flags = SA_RESTART;
  action.sa_handler = onSignal;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGHUP, &action, nullptr);
  action.sa_handler = onResize;
  sigaction(SIGWINCH, &action, nullptr);
  signal(SIGPIPE, SIG_IGN);
}

int pendingSignal() {
  return signalSeen;
}

void acknowledgeSignal() {
  if (signalSeen != SIGHUP) signalSeen = 0;
}
