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

#include "base/start_child.h"
#include "shell/held_texts.h"
#include "shell/key_decoder.h"
#include "shell/keys.h"
#include "shell/render.h"

struct Terminal {
  int in = STDIN_FILENO;
  int out = STDOUT_FILENO;
  termios saved{};  // the mode the terminal had: given back at the end and for a suspend
  termios raw{};    // the mode the program works in: taken again after a suspend
  bool closed = false;
  bool outputBroken = false;
  unsigned char erase = 127;
  RenderCapabilities caps;
  ShownScreen shown;
  bool needFull = true;
  int rows = screenRows;
  int columns = screenColumns;
  bool tooSmallShown = false;
  bool canSuspend = true;      // not when SIGTSTP was ignored at the start (no job control)
  bool suspendWanted = false;  // Ctrl-Z typed
  std::int64_t lastRefresh = 0;
  std::int64_t lastDrain = 0;
  std::string typed;  // bytes read but not yet decoded (a sequence still arriving)
  std::int64_t typedSince = 0;
};

namespace {

// The signal flags: the only state outside the records, since a handler can reach no other.
volatile sig_atomic_t signalSeen = 0;
volatile sig_atomic_t resizeSeen = 0;
volatile sig_atomic_t suspendSeen = 0;    // SIGTSTP
volatile sig_atomic_t continuedSeen = 0;  // SIGCONT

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
  // Nobody would give the terminal back its raw mode now: a suspend stops as it would anyway.
  if (t->canSuspend) signal(SIGTSTP, SIG_DFL);
}

// The program draws nothing on the model's row 25 of its own, so a terminal of 24 rows
// shows all of it; only a command's unredirected output could reach row 25, and the program
// runs none such.
constexpr int fewestRows = windowRows;

bool tooSmall(const Terminal* t) {
  return t->rows < fewestRows || t->columns < screenColumns;
}

// The model's rows the terminal shows.
int shownRows(const Terminal* t) {
  return t->rows < screenRows ? t->rows : screenRows;
}

// Something the terminal must be drawn anew for: a resize, a repaint, a return from a stop.
// A terminal too small for the picture keeps needFull set but draws its message only once.
bool redrawPending(const Terminal* t) {
  return resizeSeen || (tooSmall(t) ? !t->tooSmallShown : t->needFull);
}

// A resize its signal told of: the new size, and everything drawn anew.
void noteResize(Terminal* t) {
  if (!resizeSeen) return;
  resizeSeen = 0;
  readSize(t);
  t->needFull = true;
  t->tooSmallShown = false;
}

// Back from a stop: the shell has had the terminal meanwhile, so its mode is set again and
// the whole picture is drawn anew (a SIGCONT that came with the return is taken as well).
void takeBack(Terminal* t) {
  sigset_t continued;
  sigemptyset(&continued);
  sigaddset(&continued, SIGCONT);
  timespec noWait{};
  sigset_t blocked;
  sigprocmask(SIG_BLOCK, nullptr, &blocked);
  if (sigismember(&blocked, SIGCONT)) sigtimedwait(&continued, nullptr, &noWait);
  continuedSeen = 0;
  tcsetattr(t->in, TCSADRAIN, &t->raw);
  readSize(t);
  forgetShown(t->shown);
  t->needFull = true;
  t->tooSmallShown = false;
}

// Ctrl-Z or SIGTSTP: the terminal as the shell wants it, with its prompt on a line of its
// own below the picture; then the program stops until SIGCONT and takes the terminal back.
// A process group that no shell could continue (an orphaned one) is not stopped by the
// kernel: the program then simply goes on.
void suspend(Terminal* t) {
  int below = shownRows(t);
  writeAll(t, "\x1b[0m\x1b[?7h\x1b[?25h\x1b[" + std::to_string(below) + "H\r\n");
  tcsetattr(t->in, TCSADRAIN, &t->saved);
  struct sigaction standard {};
  struct sigaction own {};
  standard.sa_handler = SIG_DFL;
  sigemptyset(&standard.sa_mask);
  sigaction(SIGTSTP, &standard, &own);
  sigset_t stop, before;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &stop, &before);  // a key wait blocks it outside its sleep
  raise(SIGTSTP);                            // stopped here until SIGCONT
  sigprocmask(SIG_SETMASK, &before, nullptr);
  sigaction(SIGTSTP, &own, nullptr);
  takeBack(t);
}

// Acts on what the job-control signals and Ctrl-Z asked for; the handlers only set flags.
void followJobControl(Terminal* t) {
  if (suspendSeen || t->suspendWanted) {
    suspendSeen = 0;
    t->suspendWanted = false;
    if (t->canSuspend) suspend(t);
  }
  // Stopped and continued by someone else: the shell may have set its own mode meanwhile.
  if (continuedSeen) takeBack(t);
}

// Word-wrapped to the width, from the top left of a cleared terminal.
void showTooSmall(Terminal* t) {
  std::string message = "qexupdate needs a terminal of at least 80x24; this one is " +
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
// Ctrl-L and Ctrl-Z are the terminal's own keys. While the terminal is too small to show
// the picture, keys would be typed blind (a "4" and Enter would quit): they are dropped
// with a beep, and only Ctrl-C still breaks.
void decodeTyped(Terminal* t, TypedKeys& typed) {
  noteResize(t);
  bool dropped = false;
  while (!t->typed.empty()) {
    bool timedOut = preciseNow() - t->typedSince >= escapeTimeoutMs * millisecond;
    DecodedKey k = decodeKey(t->typed, t->erase, timedOut);
    if (k.status == DecodeStatus::needMore) break;
    t->typed.erase(0, k.consumed);
    t->typedSince = preciseNow();
    if (k.status == DecodeStatus::refused) {
      ringBell(*t);
    } else if (k.status == DecodeStatus::key) {
      if (k.key == keyCtrlC) {
        typed.breakTyped = true;
      } else if (k.key == keyCtrlL) {
        // Another program's text over the picture: all of it cleared and drawn again.
        t->needFull = true;
        t->tooSmallShown = false;
      } else if (k.key == keyCtrlZ) {
        if (t->canSuspend)
          t->suspendWanted = true;
        else
          ringBell(*t);
      } else if (tooSmall(t)) {
        dropped = true;
      } else {
        typed.keys.push_back(k.key);
      }
    }
  }
  if (dropped) ringBell(*t);  // one beep for a burst, not one for every key of a paste
}

// Takes in what the terminal has typed. A sequence started earlier is decided first when its
// time is up, so that Esc and a letter typed after the timeout stay two keys.
void takeIn(Terminal* t, TypedKeys& typed) {
  decodeTyped(t, typed);
  readTyped(t);
  decodeTyped(t, typed);
}

void onSignal(int signal) {
  if (signalSeen != SIGHUP) signalSeen = signal;  // a hangup outranks any later signal
}
void onResize(int) {
  resizeSeen = 1;
}
void onSuspend(int) {
  suspendSeen = 1;
}
void onContinue(int) {
  continuedSeen = 1;
}

void draw(Screen& screen, Terminal* t) {
  drawHeldTexts(screen);  // the picture is the whole model
  noteResize(t);
  if (tooSmall(t)) {
    if (!t->tooSmallShown) showTooSmall(t);
    t->tooSmallShown = true;
    return;
  }
  t->tooSmallShown = false;
  std::string out = t->needFull ? renderFull(t->shown, screen, t->caps, shownRows(t))
                                : renderChanges(t->shown, screen, t->caps, shownRows(t));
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
  t->raw = raw;
  // A program with a terminal in raw mode suspends itself: it gives the terminal back first.
  // A parent that ignores SIGTSTP (no job control) keeps it ignored, and Ctrl-Z with it.
  struct sigaction current {};
  sigaction(SIGTSTP, nullptr, &current);
  t->canSuspend = current.sa_handler != SIG_IGN;
  struct sigaction action {};
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  if (t->canSuspend) {
    action.sa_handler = onSuspend;
    sigaction(SIGTSTP, &action, nullptr);
  }
  action.sa_handler = onContinue;
  sigaction(SIGCONT, &action, nullptr);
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
  delete t;
}

void refreshTerminal(Terminal& terminal, Screen& screen, bool complete) {
  Terminal* t = &terminal;
  if (t->closed) return;
  followJobControl(t);
  // A resize, a repaint or a return from a suspend goes out at once, throttle or not.
  if (!complete && !redrawPending(t)) {
    std::int64_t now = coarseNow();
    if (now - t->lastRefresh < refreshInterval) return;
    t->lastRefresh = now;
  } else {
    t->lastRefresh = coarseNow();
  }
  draw(screen, t);
}

TypedKeys drainTerminal(Terminal& terminal) {
  Terminal* t = &terminal;
  TypedKeys typed;
  if (t->closed) return typed;
  std::int64_t now = coarseNow();
  if (now - t->lastDrain >= drainInterval) {
    t->lastDrain = now;
    takeIn(t, typed);
  }
  followJobControl(t);
  return typed;
}

TypedKeys waitForTerminalKey(Terminal& terminal, Screen& screen) {
  Terminal* t = &terminal;
  TypedKeys typed;
  if (t->closed) return typed;
  // The signals stay blocked between looking at their flags and sleeping; ppoll lets them
  // in only while it sleeps, so none slips through in between and leaves us waiting.
  sigset_t blocked, open;
  sigemptyset(&blocked);
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGWINCH, SIGTSTP, SIGCONT})
    sigaddset(&blocked, signal);
  sigprocmask(SIG_BLOCK, &blocked, &open);
  for (;;) {
    // Each round draws what changed (nothing, mostly; all of it after a resize, a repaint or
    // a suspend) before it looks at the keys, so the whole screen shows before a key is
    // taken.
    refreshTerminal(terminal, screen, true);
    takeIn(t, typed);
    followJobControl(t);
    if (!typed.keys.empty() || typed.breakTyped || signalSeen) break;
    if (redrawPending(t)) continue;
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
  }
  sigprocmask(SIG_SETMASK, &open, nullptr);
  return typed;
}

bool terminalTooSmall(Terminal& t) {
  noteResize(&t);
  return tooSmall(&t);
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
  // A program started with a signal ignored keeps it ignored, and so do its commands
  // (startChild passes it on): nohup and a shell's background job stay so.
  for (int signal : {SIGINT, SIGTERM, SIGHUP})
    if (!ignoredFromStart(signal)) sigaction(signal, &action, nullptr);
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
