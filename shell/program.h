// Program: the one program-wide record. Every procedure takes it first; nothing else is
// global (but for the flag a signal handler sets), so a test makes a fresh Program in a
// fresh directory and runs any job on it.
#pragma once
#include <time.h>

#include <array>
#include <cstdint>
#include <deque>
#include <string>
#include <unordered_map>

#include "base/dos_names.h"
#include "base/printer_name.h"
#include "shell/screen.h"
#include "shell/text_file.h"
#include "shell/update_settings.h"

struct Terminal;  // shell/terminal.h; absent when a test drives the program from a key script

// Today's date, and the tick of the clock the kernel stamps file times with (the coarse
// real-time clock). A test fixes them; the program reads the system's clocks.
struct Clock {
  bool fixed = false;
  int year = 0, month = 0, day = 0;
  bool fileTickFixed = false;
  timespec fileTick{};
};

// What the progress line of an unattended run counts: the step that runs says so.
enum class ProgressCounter { none, masterLines, listingLines };

// How many steps pass between two looks at the terminal.
constexpr int stepsPerTerminalLook = 8;

struct Program {
  Screen screen;
  // The type-ahead queue. A key is one character, or a zero byte and a scan code for
  // function and cursor keys (see shell/keys.h).
  std::deque<std::string> keys;
  std::array<TextFile, channelCount + 1> channels;  // channels[1] to channels[17]
  // Files closed for appending but still open until the step ends, by the name they were
  // opened under: only the same name takes one up again.
  std::unordered_map<std::string, KeptFile> keptFiles;
  std::uint64_t keptCount = 0;
  // The names of folders read for a name not found as written; a command forgets them.
  KnownNames knownNames;
  std::size_t keptFileLimit = defaultKeptFileLimit;  // main raises it with the descriptor limit
  std::size_t gatheredBytes = 0;  // lines gathered on channels and kept files, not yet written
  UpdateSettings settings;
  Clock clock;
  Terminal* terminal = nullptr;
  std::string interpreterPath;  // the doscmd installed with qexupdate (COMSPEC overrides)
  // QEXUPDATE_PRINTER names another device or a file
  std::string printerPath = defaultPrinterDevice;
  std::string step = "at the main menu";  // where we are, in words, for the failure report
  int stepsUntilTerminal = 0;             // counts down to the next look at the terminal
  bool progressOnStandardError = false;   // an unattended run on a terminal: one line redrawn
  bool screenUnseen = false;              // an unattended job: no terminal shows the screen
  long long progressShownAt = 0;          // when that line was last drawn (ms)
  bool bannerShown = false;               // the first banner's ripple is shown frame by frame
  int folderLock = -1;                    // the current folder, locked while a job works
  int folderLockDepth = 0;                // jobs inside one another that hold it
  bool breakRequested = false;            // Ctrl-C seen in the type-ahead or a test's request
  int beepCount = 0;                      // tests read it
  // An unattended report's name for standard output ("-"; empty: none): a channel opened
  // for appending under it writes to standard output, and counts the lines it writes.
  std::string standardOutputName;
  long standardOutputLines = 0;

  // The count the progress line shows, named by the step that runs.
  ProgressCounter progressCounter = ProgressCounter::none;
};
