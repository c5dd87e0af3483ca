/*
 * Runs a program on a pseudo-terminal and feeds its output to a libvterm screen, so that tests can
 * type keys and look at text, colours, cursor and bells. startSession forks the program and sets
 * up the emulator; after that, output moves only when a function calls pump, as the waiting
 * functions, settle, transcript and feedTerminal do. Functions such as rowText and cursorRow show
 * the screen as of the last pump, so a wait belongs before them. The destructor kills what still
 * runs, frees the terminals and turns sanitizer reports into test failures.
 */
#include "tests/support/pty_session.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>
#include <vterm.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "base/cp437.h"
#include "tests/support/wide_terminal.h"

// Held through a pointer so that its address stays the same when a PtySession is moved: the
// libvterm callbacks keep that address.
struct PtySessionState {
  int master = -1;
  VTerm* vt = nullptr;
  VTermScreen* screen = nullptr;
  VTerm* wideVt = nullptr;  // ambiguousWide: the same output, ambiguous characters wide
  std::string widePending;  // a character cut off at the end of a read
  std::string transcript;   // every byte the program wrote
  bool cursorVisible = true;
  int bells = 0;
  int scrolledLines = 0;     // lines the terminal scrolled off its top
  bool endOfOutput = false;  // the slave side is closed: nothing more will come
  std::string logDirectory;  // sanitizer reports land here, never on the screen
};

namespace {

long long nowMs() {
  timespec ts;
  // The monotonic clock keeps deadlines right when the system time is changed.
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1000LL + ts.tv_nsec / 1000000;
}

// Reads what the program has written, waiting up to timeoutMs for the first bytes.
// Returns true when something arrived.
bool pump(PtySession& s, int timeoutMs) {
  PtySessionState& st = *s.state;
  // After the end of output this returns at once, without waiting out timeoutMs, so a caller that
  // loops must pause by itself.
  if (st.endOfOutput || st.master < 0) return false;
  pollfd fd{st.master, POLLIN, 0};
  int ready = poll(&fd, 1, timeoutMs < 0 ? 0 : timeoutMs);
  if (ready <= 0) return false;
  char buffer[8192];
  // One call takes at most 8192 bytes; callers that need everything repeat it until it returns
  // false.
  ssize_t n = read(st.master, buffer, sizeof buffer);
  if (n > 0) {
    vterm_input_write(st.vt, buffer, static_cast<size_t>(n));
    if (st.wideVt)
      feedDrawingAmbiguousWide(st.wideVt, st.widePending,
                               std::string_view(buffer, static_cast<size_t>(n)));
    st.transcript.append(buffer, static_cast<size_t>(n));
    return true;
  }
  // An interrupted or empty read returns false but leaves the session open for the next call.
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return false;
  st.endOfOutput = true;  // EIO: every holder of the slave side has closed it
  return false;
}

void reap(PtySession& s, bool block) {
  // Once reaped, the pid may belong to another process, so exited bars a second wait, and in the
  // destructor a kill.
  if (s.exited || s.pid <= 0) return;
  int status = 0;
  // Without block, waitpid returns 0 while the child runs, and nothing is recorded.
  pid_t r = waitpid(s.pid, &status, block ? 0 : WNOHANG);
  if (r == s.pid) {
    s.exited = true;
    s.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
}

VTermScreenCell cellOf(PtySession& s, int row, int column) {
  VTermScreenCell cell;
  std::memset(&cell, 0, sizeof cell);
  // Callers count rows and columns from 1, libvterm from 0. A position off the screen leaves the
  // cell zeroed.
  vterm_screen_get_cell(s.state->screen, VTermPos{row - 1, column - 1}, &cell);
  return cell;
}

std::string rowOf(VTerm* vt, int row) {
  std::string text;
  int rows = 0, columns = 0;
  vterm_get_size(vt, &rows, &columns);
  if (row < 1 || row > rows) return text;
  VTermScreen* screen = vterm_obtain_screen(vt);
  for (int column = 1; column <= columns; ++column) {
    VTermScreenCell cell;
    std::memset(&cell, 0, sizeof cell);
    vterm_screen_get_cell(screen, VTermPos{row - 1, column - 1}, &cell);
    // A cell never written counts as a space, which keeps later text in its place; spaces at the
    // end of the row are cut off below.
    if (cell.chars[0] == 0) {
      text += ' ';
      continue;
    }
    // A cell may hold a base character and its combining marks, ended by a zero.
    for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i]; ++i)
      appendUtf8(text, static_cast<char32_t>(cell.chars[i]));
    // Steps over the further cells of a wide character: with width 2 at column 5, column becomes 6
    // here and 7 in the loop.
    if (cell.width > 1) column += cell.width - 1;
  }
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

int screenRowsOf(PtySession& s) {
  int rows = 0, columns = 0;
  vterm_get_size(s.state->vt, &rows, &columns);
  return rows;
}

// Polls the output until the condition holds, the deadline passes or the output ends.
template <typename Condition>
bool waitFor(PtySession& s, int timeoutMs, Condition condition) {
  long long deadline = nowMs() + timeoutMs;
  while (true) {
    // Takes in all that is waiting, so the condition judges the newest screen.
    while (pump(s, 0)) {
    }
    if (condition()) return true;
    long long left = deadline - nowMs();
    // The last look comes after the time is read, so even a timeout of 0 tries the condition.
    if (left <= 0 || s.state->endOfOutput) return condition();
    // A condition may look at more than the screen (a file the program writes): it is
    // looked at again at least every 50 ms.
    pump(s, static_cast<int>(left < 50 ? left : 50));
  }
}

void setVariable(const std::string& pair) {
  // Only the first equals sign splits: "A=b=c" sets A to "b=c", and "A=" sets it to an empty
  // value.
  auto equals = pair.find('=');
  if (equals == std::string::npos)
    unsetenv(pair.c_str());  // a bare name removes the variable
  else
    setenv(pair.substr(0, equals).c_str(), pair.substr(equals + 1).c_str(), 1);
}

void checkSanitizerLogs(PtySessionState& st) {
  if (st.logDirectory.empty()) return;
  std::error_code ignored;
  // With the error code, a directory that cannot be opened gives an empty loop, not an exception
  // out of the destructor.
  for (const auto& entry : std::filesystem::directory_iterator(st.logDirectory, ignored)) {
    std::ifstream in(entry.path());
    std::stringstream text;
    text << in.rdbuf();
    // ADD_FAILURE marks the running test as failed and lets it go on, so several reports can be
    // shown.
    if (!text.str().empty()) ADD_FAILURE() << "sanitizer report of qexupdate:\n" << text.str();
  }
  std::filesystem::remove_all(st.logDirectory, ignored);
}

}  // namespace

PtySession::PtySession() : state(std::make_unique<PtySessionState>()) {}

PtySession::PtySession(PtySession&& other) noexcept
    : state(std::move(other.state)),
      pid(other.pid),
      programPid(other.programPid),
      exited(other.exited),
      exitStatus(other.exitStatus) {
  // The moved-from object has no state and no pids, so its destructor does nothing and the child
  // is killed and reaped by one owner.
  other.pid = -1;
  other.programPid = -1;
}

PtySession::~PtySession() {
  if (!state) return;
  if (pid > 0 && !exited) {
    // With job control, pid is only the parent; killing that alone would leave the program
    // running.
    if (programPid > 0 && programPid != pid) kill(programPid, SIGKILL);  // stopped or not
    kill(pid, SIGKILL);
    // SIGKILL cannot be caught or ignored, so this blocking wait comes to an end.
    reap(*this, true);
  }
  if (state->master >= 0) close(state->master);
  if (state->vt) vterm_free(state->vt);
  if (state->wideVt) vterm_free(state->wideVt);
  // Comes after the child is reaped, since it reads the reports and then removes their directory.
  checkSanitizerLogs(*state);
}

namespace {

// The parent of jobControl: starts the program in a process group of its own that holds the
// terminal, tells the harness its pid, and ends as the program ends. Its process group is
// the session's first one, so the program's group is not orphaned and a stop stops it.
[[noreturn]] void runBelowJobControl(char** args, int pidPipe) {
  pid_t program = fork();
  if (program < 0) _exit(127);
  if (program == 0) {
    // Both sides call setpgid: whichever runs first, the group exists before it is needed.
    setpgid(0, 0);
    signal(SIGTTOU, SIG_IGN);  // a background group may take the terminal only so
    tcsetpgrp(STDIN_FILENO, getpid());
    // An ignored signal would stay ignored across execv, so the default is put back for the
    // program.
    signal(SIGTTOU, SIG_DFL);
    execv(args[0], args);
    _exit(127);
  }
  setpgid(program, program);
  // Sent before the wait, because startSession blocks until it has read this pid.
  ssize_t ignored = write(pidPipe, &program, sizeof program);
  (void)ignored;
  close(pidPipe);
  int status = 0;
  // Without WUNTRACED a stopped program does not end this wait, so a test can look at it while it
  // is stopped.
  while (waitpid(program, &status, 0) < 0 && errno == EINTR) {
  }
  // Dies of the same signal as the program, so that reap reports the same 128 + signal as without
  // job control.
  if (WIFSIGNALED(status)) {
    signal(WTERMSIG(status), SIG_DFL);
    kill(getpid(), WTERMSIG(status));
  }
  _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128);
}

}  // namespace

PtySession startSession(const PtyOptions& options) {
  PtySession s;
  PtySessionState& st = *s.state;
  // mkdtemp writes the final name into this array, so it cannot be a constant string.
  char pattern[] = "/tmp/qexpty.XXXXXX";
  if (!mkdtemp(pattern)) throw std::runtime_error("mkdtemp failed");
  st.logDirectory = pattern;
  chmod(pattern, 0777);  // the unprivileged child writes its reports here too
  std::string logPath = st.logDirectory + "/sanitizer";

  // Given to forkpty, so the program finds the right size from its very first look.
  winsize ws{};
  ws.ws_row = static_cast<unsigned short>(options.rows);
  ws.ws_col = static_cast<unsigned short>(options.columns);
  std::vector<std::string> argv = {options.program};
  argv.insert(argv.end(), options.arguments.begin(), options.arguments.end());
  std::vector<char*> args;
  // args points into the strings of argv, which must stay unchanged until the child's execv.
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);

  int pidPipe[2] = {-1, -1};
  if (options.jobControl && pipe2(pidPipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  int master = -1;
  pid_t pid = forkpty(&master, nullptr, nullptr, &ws);
  if (pid < 0) throw std::runtime_error(std::string("forkpty failed: ") + std::strerror(errno));
  if (pid == 0) {
    setenv("TERM", "xterm-256color", 1);
    setenv("LANG", "C.UTF-8", 1);
    setenv("LC_ALL", "C.UTF-8", 1);
    const char* asan = std::getenv("ASAN_OPTIONS");
    const char* ubsan = std::getenv("UBSAN_OPTIONS");
    setenv("ASAN_OPTIONS", ((asan ? std::string(asan) + ":" : "") + "log_path=" + logPath).c_str(),
           1);
    setenv("UBSAN_OPTIONS",
           ((ubsan ? std::string(ubsan) + ":" : "") + "print_stacktrace=1:log_path=" + logPath)
               .c_str(),
           1);
    // Applied after the settings above, so a test can replace them, or remove one with a bare name
    // such as "TERM".
    for (const auto& pair : options.environment) setVariable(pair);
    // Done before the change of user, so the folder needs to be open only to the starting user.
    // The exit status tells the steps apart: 126 for the folder, 125 for the user, 127 for execv.
    if (!options.directory.empty() && chdir(options.directory.c_str()) != 0) _exit(126);
    if (options.unprivileged && geteuid() == 0) {
      // The user id goes last: once it is given up, the process may no longer change its groups.
      if (setgroups(0, nullptr) != 0 || setresgid(65534, 65534, 65534) != 0 ||
          setresuid(65534, 65534, 65534) != 0)
        _exit(125);
    }
    if (options.jobControl) {
      close(pidPipe[0]);
      runBelowJobControl(args.data(), pidPipe[1]);
    }
    // execv does not search PATH, so options.program must be a path.
    execv(args[0], args.data());
    _exit(127);
  }
  s.pid = pid;
  s.programPid = pid;
  if (options.jobControl) {
    // With the parent's write end closed, the read below returns 0 if the child ends without
    // sending a pid.
    close(pidPipe[1]);
    pid_t program = -1;
    ssize_t n;
    while ((n = read(pidPipe[0], &program, sizeof program)) < 0 && errno == EINTR) {
    }
    close(pidPipe[0]);
    // On a short or failed read programPid stays the forked child's pid.
    if (n == sizeof program) s.programPid = program;
  }
  st.master = master;
  st.vt = vterm_new(options.rows, options.columns);
  vterm_set_utf8(st.vt, 1);
  st.screen = vterm_obtain_screen(st.vt);
  // libvterm keeps the pointer to this table, so it must outlive the session. Sessions share it;
  // the user pointer tells them apart.
  static VTermScreenCallbacks callbacks = {};
  callbacks.settermprop = [](VTermProp prop, VTermValue* value, void* user) {
    if (prop == VTERM_PROP_CURSORVISIBLE)
      static_cast<PtySessionState*>(user)->cursorVisible = value->boolean;
    return 1;
  };
  callbacks.bell = [](void* user) {
    ++static_cast<PtySessionState*>(user)->bells;
    return 1;
  };
  callbacks.sb_pushline = [](int, const VTermScreenCell*, void* user) {
    ++static_cast<PtySessionState*>(user)->scrolledLines;
    return 1;
  };
  vterm_screen_set_callbacks(st.screen, &callbacks, &st);
  // The screen must be reset before the first output is written to it.
  vterm_screen_reset(st.screen, 1);
  if (options.ambiguousWide) {
    // This terminal gets no callbacks, so bells and scrolled lines are counted once.
    st.wideVt = vterm_new(options.rows, options.columns);
    vterm_set_utf8(st.wideVt, 1);
    vterm_screen_reset(vterm_obtain_screen(st.wideVt), 1);
  }
  return s;
}

void sendKeys(PtySession& s, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = write(s.state->master, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // the program is gone
    // A write may take only part of the bytes; the rest goes in the next round.
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

bool waitForText(PtySession& s, std::string_view utf8Text, int timeoutMs) {
  // The text must stand within one row: a phrase wrapped onto the next is not found.
  return waitFor(s, timeoutMs, [&] {
    for (int row = 1; row <= screenRowsOf(s); ++row)
      if (rowText(s, row).find(utf8Text) != std::string::npos) return true;
    return false;
  });
}

bool waitForRow(PtySession& s, int row, std::string_view utf8Text, int timeoutMs) {
  return waitFor(s, timeoutMs, [&] { return rowText(s, row).find(utf8Text) != std::string::npos; });
}

bool waitUntil(PtySession& s, const std::function<bool()>& condition, int timeoutMs) {
  return waitFor(s, timeoutMs, condition);
}

bool waitForExit(PtySession& s, int timeoutMs) {
  long long deadline = nowMs() + timeoutMs;
  while (true) {
    // Reaps before looking at the time, so a program that has already ended gives true even with a
    // timeout of 0.
    reap(s, false);
    if (s.exited) break;
    long long left = deadline - nowMs();
    if (left <= 0) return false;
    // The child's end shows as the end of output; a grandchild may still hold the pty,
    // so look at the child again at least every 20 ms.
    if (!pump(s, static_cast<int>(left < 20 ? left : 20)) && s.state->endOfOutput) {
      // pump no longer waits once the output has ended; this poll on no descriptors is a plain
      // sleep that keeps the loop from spinning.
      pollfd none{-1, 0, 0};
      poll(&none, 0, static_cast<int>(left < 20 ? left : 20));
    }
  }
  // Takes in the program's last words, so screen and transcript are complete when true is
  // returned.
  while (pump(s, 0)) {
  }
  return true;
}

bool typeUntilExit(PtySession& s, std::string_view key, int timeoutMs) {
  const long long deadline = nowMs() + timeoutMs;
  // The key is sent at least once and again about every 100 ms, so it must be one that may arrive
  // several times.
  do {
    sendKeys(s, key);
    if (waitForExit(s, 100)) return true;
  } while (nowMs() < deadline);
  return waitForExit(s, 0);
}

void settle(PtySession& s, int quietMs) {
  // Each arrival starts the quiet time anew, so a program that keeps writing holds the caller
  // here.
  while (pump(s, quietMs)) {
  }
}

std::string rowText(PtySession& s, int row) {
  return rowOf(s.state->vt, row);
}

std::string wideRowText(PtySession& s, int row) {
  // The placeholder makes a comparison fail readably when the session was started without
  // ambiguousWide.
  return s.state->wideVt ? rowOf(s.state->wideVt, row) : "<no wide terminal>";
}

int foregroundAt(PtySession& s, int row, int column) {
  VTermScreenCell cell = cellOf(s, row, column);
  if (!VTERM_COLOR_IS_INDEXED(&cell.fg)) return -1;  // the terminal's default colour
  int index = cell.fg.indexed.idx;
  // Bold with index 1 gives 9; an index of 8 or more is bright already and stays.
  return cell.attrs.bold && index < 8 ? index + 8 : index;  // bold shows bright
}

int backgroundAt(PtySession& s, int row, int column) {
  VTermScreenCell cell = cellOf(s, row, column);
  // Bold is not looked at here, as it brightens only the foreground.
  if (!VTERM_COLOR_IS_INDEXED(&cell.bg)) return -1;
  return cell.bg.indexed.idx;
}

namespace {
// ANSI and PC numbering swap the bits for red and blue: ANSI red is 1, PC red is 4.
constexpr int ansiToPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};
int pcFromPalette(int index) {
  // The low three bits go through the table and the brightness bit is kept: 9 becomes 4 + 8 = 12.
  // Default colours (-1) and indexes above 15 give -1.
  return index < 0 || index > 15 ? -1 : ansiToPc[index & 7] + (index & 8);
}
}  // namespace

int pcForegroundAt(PtySession& s, int row, int column) {
  return pcFromPalette(foregroundAt(s, row, column));
}

int pcBackgroundAt(PtySession& s, int row, int column) {
  return pcFromPalette(backgroundAt(s, row, column));
}

bool blinkAt(PtySession& s, int row, int column) {
  return cellOf(s, row, column).attrs.blink;
}

int cursorRow(PtySession& s) {
  VTermPos pos;
  vterm_state_get_cursorpos(vterm_obtain_state(s.state->vt), &pos);
  // libvterm counts from 0, the tests from 1.
  return pos.row + 1;
}

int cursorColumn(PtySession& s) {
  VTermPos pos;
  vterm_state_get_cursorpos(vterm_obtain_state(s.state->vt), &pos);
  return pos.col + 1;
}

bool cursorVisible(PtySession& s) {
  return s.state->cursorVisible;
}

int bellCount(PtySession& s) {
  // Counts from the start of the session and is never set back, so a test compares the values
  // before and after a step.
  return s.state->bells;
}

int scrolledLines(PtySession& s) {
  return s.state->scrolledLines;
}

bool colorsReset(PtySession& s) {
  // Asks for the pen, the attributes the next character would get, not for those of a cell on the
  // screen.
  VTermState* state = vterm_obtain_state(s.state->vt);
  VTermValue value;
  for (VTermAttr attr : {VTERM_ATTR_BOLD, VTERM_ATTR_BLINK, VTERM_ATTR_REVERSE}) {
    vterm_state_get_penattr(state, attr, &value);
    if (value.boolean) return false;
  }
  vterm_state_get_penattr(state, VTERM_ATTR_FOREGROUND, &value);
  if (!VTERM_COLOR_IS_DEFAULT_FG(&value.color)) return false;
  vterm_state_get_penattr(state, VTERM_ATTR_BACKGROUND, &value);
  return VTERM_COLOR_IS_DEFAULT_BG(&value.color);
}

std::string dumpScreen(PtySession& s) {
  std::ostringstream out;
  out << "screen (cursor at " << cursorRow(s) << "," << cursorColumn(s)
      << (s.state->cursorVisible ? "" : ", hidden") << ")";
  if (s.exited) out << ", program ended with status " << s.exitStatus;
  out << ":\n";
  for (int row = 1; row <= screenRowsOf(s); ++row) {
    // Rows below 10 get a leading space so that the bars line up.
    out << (row < 10 ? " " : "") << row << "|" << rowText(s, row) << "\n";
  }
  return out.str();
}

void resizeSession(PtySession& s, int rows, int columns) {
  winsize ws{};
  ws.ws_row = static_cast<unsigned short>(rows);
  ws.ws_col = static_cast<unsigned short>(columns);
  ioctl(s.state->master, TIOCSWINSZ, &ws);  // the kernel sends SIGWINCH to the program
  // The ioctl changes only the kernel's idea of the size, so the emulators must be given the same
  // one.
  vterm_set_size(s.state->vt, rows, columns);
  if (s.state->wideVt) vterm_set_size(s.state->wideVt, rows, columns);
}

void feedTerminal(PtySession& s, std::string_view bytes) {
  // Output already waiting goes first, so the given bytes land after it. They reach the terminals
  // but not the transcript.
  while (pump(s, 0)) {
  }
  vterm_input_write(s.state->vt, bytes.data(), bytes.size());
  if (s.state->wideVt) feedDrawingAmbiguousWide(s.state->wideVt, s.state->widePending, bytes);
}

const std::string& transcript(PtySession& s) {
  while (pump(s, 0)) {
  }
  // A reference to the live string: later output makes it grow, so copy it to compare two moments.
  return s.state->transcript;
}

bool programStopped(PtySession& s) {
  std::ifstream in("/proc/" + std::to_string(s.programPid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The name may itself contain a parenthesis, so the last one counts: in "12 (a) b) T 1" the
  // state is the T two places after it.
  auto close = text.rfind(')');  // the state follows the command name in parentheses
  // T is a stop by a signal, t a stop by a tracer. For a process that is gone the text is empty
  // and the answer false.
  return close != std::string::npos && close + 2 < text.size() &&
         (text[close + 2] == 'T' || text[close + 2] == 't');
}

bool terminalInNormalMode(PtySession& s) {
  termios mode{};
  // On Linux the master side reports the modes the program set on its own side of the terminal.
  if (tcgetattr(s.state->master, &mode) != 0) return false;
  return (mode.c_lflag & ICANON) && (mode.c_lflag & ECHO);
}
