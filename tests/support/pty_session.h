// End-to-end harness: the real qexupdate in a pseudo-terminal (forkpty; 80x25 unless the
// options say otherwise), its output read through libvterm, so a test sees what a person
// would see, colours included.
#pragma once
#include <sys/types.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct PtyOptions {
  std::string program = QEXUPDATE_BIN;   // the binary to run
  std::vector<std::string> arguments;    // after argv[0]
  std::string directory;                 // working directory of the child
  std::vector<std::string> environment;  // extra NAME=VALUE pairs (TERM and a UTF-8 locale are set)
  int rows = 25;
  int columns = 80;
  bool unprivileged = false;  // run the child as user nobody (permission tests)
  // Also show the output on a second emulated terminal that draws characters of ambiguous
  // width two columns wide, as terminals of East Asian locales do (wideRowText reads it).
  bool ambiguousWide = false;
  // Start the program the way a shell with job control does: in a process group of its own
  // that holds the terminal, below a small parent that only waits for it, so that a stop
  // (Ctrl-Z) really stops it. programPid is then the program; pid is the parent, whose exit
  // status is the program's.
  bool jobControl = false;
};

struct PtySessionState;  // the pty, the child and the libvterm screen

struct PtySession {
  std::unique_ptr<PtySessionState> state;
  pid_t pid = -1;
  pid_t programPid = -1;  // the program itself (pid but with jobControl)
  bool exited = false;
  int exitStatus = -1;  // the child's exit status once exited
  PtySession();
  ~PtySession();  // kills a child still running
  PtySession(PtySession&&) noexcept;
};

// Starts the program; sanitizer reports go to a log file, never to the screen.
PtySession startSession(const PtyOptions& options);
// Writes bytes as if typed ("\r" is Enter, "\x03" Ctrl-C, "\x1b[A" Up...).
void sendKeys(PtySession& s, std::string_view bytes);
// Reads output until the condition holds or the timeout passes; true when it held.
bool waitForText(PtySession& s, std::string_view utf8Text, int timeoutMs = 10000);  // anywhere
bool waitForRow(PtySession& s, int row, std::string_view utf8Text,
                int timeoutMs = 10000);  // row contains
bool waitForExit(PtySession& s, int timeoutMs = 10000);
// Types the key again and again until the program ends: for a prompt that drops the keys
// typed during a pause of its own, whose end the terminal does not show.
bool typeUntilExit(PtySession& s, std::string_view key, int timeoutMs = 10000);
// Reads output until the condition (on the screen as it stands) holds; true when it held.
bool waitUntil(PtySession& s, const std::function<bool()>& condition, int timeoutMs = 10000);
// Reads whatever output is pending for up to quietMs of silence.
void settle(PtySession& s, int quietMs = 200);
// A row (1-based) as UTF-8, trailing blanks removed.
std::string rowText(PtySession& s, int row);
// Palette index 0..15 of the cell's foreground/background as the terminal shows it
// (bright foregrounds 8..15), and whether it blinks.
int foregroundAt(PtySession& s, int row, int column);
int backgroundAt(PtySession& s, int row, int column);
bool blinkAt(PtySession& s, int row, int column);
// The same colours in the program's own numbering (1 blue, 4 red, 14 yellow), -1 for the
// terminal's default colour.
int pcForegroundAt(PtySession& s, int row, int column);
int pcBackgroundAt(PtySession& s, int row, int column);
// Whether the terminal shows the cursor.
bool cursorVisible(PtySession& s);
// How often the program has rung the bell.
int bellCount(PtySession& s);
// How many lines the terminal has scrolled off its top so far.
int scrolledLines(PtySession& s);
// True when the terminal's current colours and attributes are its defaults (after SGR 0).
bool colorsReset(PtySession& s);
// Cursor position, 1-based.
int cursorRow(PtySession& s);
int cursorColumn(PtySession& s);
// The whole screen as text with row numbers, for failure messages.
std::string dumpScreen(PtySession& s);
// Changes the window size (SIGWINCH reaches the child).
void resizeSession(PtySession& s, int rows, int columns);
// Writes bytes straight to the emulated terminal, as another program sharing the terminal
// would; the program never sees them.
void feedTerminal(PtySession& s, std::string_view bytes);
// A row of the second terminal of ambiguousWide, as rowText gives it.
std::string wideRowText(PtySession& s, int row);
// Everything the program has written to the terminal so far.
const std::string& transcript(PtySession& s);
// Whether the program is stopped (by SIGSTOP, SIGTSTP and the like).
bool programStopped(PtySession& s);
// The terminal mode of the pty as the child left it: true when canonical and echoing.
bool terminalInNormalMode(PtySession& s);
