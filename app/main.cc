// qexupdate: keeps the catalogue of a library of downloadable files (the master directory)
// in step with the disks, and derives a duplicate report and a downloadable list from it.
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <string>

#include "app/main_menu.h"
#include "base/failure.h"
#include "shell/command.h"
#include "shell/console.h"
#include "shell/failure_report.h"
#include "shell/files.h"
#include "shell/terminal.h"

#ifndef QEX_VERSION
#define QEX_VERSION "1.5.0"
#endif

namespace {

const char* const usageText = "Usage: qexupdate [--help | --version]\n";

const char* const helpText =
    "Usage: qexupdate [--help | --version]\n"
    "\n"
    "Keeps the master directory of a library of downloadable files (one line per file:\n"
    "name, size, date, description and a category code) in step with the disks, and\n"
    "derives two reports from it. Started without arguments in a terminal of at least\n"
    "80 columns and 25 rows, it works in the current directory and offers a menu:\n"
    "\n"
    "  1  update the master directory: list the directories named in a directory list\n"
    "     file, write a new master directory with the current sizes, mark vanished\n"
    "     files (also listed in fnfound.lst) and, on request, add the files it lacks\n"
    "  2  search a master directory for lines whose first 15 characters repeat, and\n"
    "     report them to a file or the printer\n"
    "  3  build a downloadable file list from a master directory\n"
    "  4  delete the temporary files and quit\n"
    "\n"
    "Ctrl-C stops the program at any step. The files it reads are never changed; the\n"
    "files it writes are only ever appended to.\n"
    "\n"
    "Options:\n"
    "  --help     show this text and exit\n"
    "  --version  show the version and exit\n"
    "\n"
    "Environment:\n"
    "  COMSPEC            the command interpreter that runs directory listings and file\n"
    "                     housekeeping (default: the doscmd installed beside qexupdate)\n"
    "  QEXUPDATE_PRINTER  the device or file that printed reports go to\n"
    "                     (default: /dev/lp0)\n";

// The version as the banner shows it: "1.5" for the build version 1.5.0.
std::string shortVersion() {
  std::string version = QEX_VERSION;
  while (version.size() > 2 && version.compare(version.size() - 2, 2, ".0") == 0 &&
         version.find('.') != version.size() - 2)
    version.erase(version.size() - 2);
  return version;
}

// Index type 2 spreads a listing over a thousand buckets and more; with enough descriptors
// each stays open for its build, and a record costs one write. The limit the system allows
// is taken, up to what pays.
std::size_t raiseDescriptorLimit() {
  constexpr rlim_t wanted = 4096;
  constexpr rlim_t forOthers = 64;  // channels, the terminal, pipes to commands
  struct rlimit limit;
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return defaultKeptFileLimit;
  if (limit.rlim_cur < wanted) {
    struct rlimit raised = limit;
    raised.rlim_cur =
        limit.rlim_max == RLIM_INFINITY || limit.rlim_max > wanted ? wanted : limit.rlim_max;
    if (setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
  }
  if (limit.rlim_cur <= 2 * forOthers) return defaultKeptFileLimit;
  return static_cast<std::size_t>(std::min<rlim_t>(limit.rlim_cur, wanted) - forOthers);
}

void runProgram(Program& p) {
  try {
    p.interpreterPath = installedInterpreterPath();
    if (const char* printer = std::getenv("QEXUPDATE_PRINTER"); printer && *printer)
      p.printerPath = printer;
    mainMenu(p);
  } catch (const Failure& failure) {
    reportFailure(p, failure);
  } catch (const CtrlBreak& interrupt) {
    reportBreak(p, interrupt);
  } catch (const std::bad_alloc&) {
    reportFailure(p, Failure{"Out of string space"});
  } catch (...) {
    // Anything the primitives did not name is an error of the machine, not of the input.
    reportFailure(p, Failure{"Device I/O error"});
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) {
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
      std::fputs(helpText, stdout);
      return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
      std::printf("qexupdate %s\n", shortVersion().c_str());
      return 0;
    }
    std::fprintf(stderr, "qexupdate: unknown argument '%s'\n%sTry 'qexupdate --help'.\n", argv[1],
                 usageText);
    return 2;
  }

  installSignalHandlers();
  std::string message;
  Terminal* terminal = openTerminal(message);
  if (!terminal) {
    std::fprintf(stderr, "%s\n", message.c_str());
    return 1;
  }

  auto program = std::make_unique<Program>();
  Program& p = *program;
  p.terminal = terminal;
  p.keptFileLimit = raiseDescriptorLimit();
  p.screen.cursorVisible = false;
  runProgram(p);

  try {
    closeAll(p);
  } catch (...) {
  }
  p.screen.cursorVisible = true;  // the shell gets its cursor back where the program left it
  try {
    showScreen(p, true);
  } catch (...) {
  }
  closeTerminal(terminal);
  return 0;
}
