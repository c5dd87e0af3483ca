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
#include "app/program_setup.h"
#include "app/unattended.h"
#include "base/failure.h"
#include "base/shown_name.h"
#include "base/version.h"
#include "shell/command.h"
#include "shell/console.h"
#include "shell/failure_report.h"
#include "shell/files.h"
#include "shell/terminal.h"

namespace {

// Printed when an argument is refused, directly before unattendedUsage, whose lines start with
// seven blanks so that they stand under the text after "Usage: ". The usage function in
// app/unattended.cc and helpText spell this line out again, so a changed option has to be changed
// in all three.
const char* const usageText =
    "Usage: qexupdate [-h | --help | -V | --version | --diz]\n";  // then the jobs

// The statuses 129, 130 and 143 named here are the ones statusForSignal returns in
// app/unattended.cc; a change there has to be made here and in exitStatuses too.
const char* const helpText =
    "Usage: qexupdate [-h | --help | -V | --version | --diz]\n"
    "\n"
    "Keeps the master directory of a library of downloadable files (one line per file:\n"
    "name, size, date, description and a category code) in step with the disks, and\n"
    "derives two reports from it. Started without arguments in a terminal of at least\n"
    "80 columns and 24 rows, it works in the current directory and offers a menu:\n"
    "\n"
    "  1  update the master directory: list the directories named in a directory list\n"
    "     file, write a new master directory with the current sizes, mark vanished\n"
    "     files (also listed in fnfound.lst) and, on request, add the files it lacks\n"
    "  2  search a master directory for entries whose names repeat (for description\n"
    "     lines: whose first 15 characters repeat), and report them to a file or the\n"
    "     printer\n"
    "  3  build a downloadable file list from a master directory\n"
    "  4  delete the temporary files and quit\n"
    "\n"
    "Ctrl-C stops the program at any step. The files it reads are never changed; the\n"
    "files it writes are only ever appended to, but for the web page (below).\n"
    "\n"
    "The jobs also run unattended, for cron and scripts, with the dialogue's\n"
    "answers as options (defaults as in the dialogue):\n"
    "\n"
    "  qexupdate update [--master FILE] [--dirlist FILE] [--new FILE] [--code TEXT]\n"
    "                   [--column N] [--index 1|2] [--memory 1|2] [--extra] [--diz]\n"
    "                   [--diz-lines N] [--append]\n"
    "  qexupdate duplicates [--master FILE] (--report FILE | --printer) [--append]\n"
    "  qexupdate list [--master FILE] --output FILE [--append]\n"
    "  qexupdate page [--master FILE] --output FILE.html [--title TEXT] [--column N]\n"
    "  qexupdate check [--master FILE] [--dirlist FILE] [--all] --report FILE [--append]\n"
    "\n"
    "qexupdate JOB --help shows a job's options. --report - and --output - write the\n"
    "report and the list to standard output (the summary then to standard error).\n"
    "An update checks before it runs anything that the master directory and the\n"
    "directory list can be read, the list names a folder, this folder can be written\n"
    "and the command interpreter is there.\n"
    "\n"
    "An unattended job does not start while a file it would write is already there\n"
    "(the new file or fnfound.lst, the report, the list), so that a run stopped part\n"
    "way or a result not yet renamed is never doubled: rename or remove the file, or\n"
    "give --append to append to it as the menu's jobs do. Each job ends with a\n"
    "summary line and exits with\n"
    "  0    done\n"
    "  1    a failure, said on standard error (a file already there among them)\n"
    "  2    a usage error; nothing was written\n"
    "  75   another job is working in this folder (a temporary failure: try later)\n"
    "  129  stopped by SIGHUP (the session that started it ended)\n"
    "  130  stopped by SIGINT\n"
    "  143  stopped by SIGTERM\n"
    "\n"
    "page writes the catalogue as one self-contained web page (search, category\n"
    "filter, sorting, a chart of files per category code). It is the one output that\n"
    "is replaced, not appended to: written beside FILE.html, then renamed over it.\n"
    "\n"
    "check tests every archive of the catalogue in the listed folders whole (every\n"
    "entry decompressed, its CRC verified) and reports each one damaged, truncated,\n"
    "encrypted or unreadable; it exits with 1 when one was found wrong. Every archive\n"
    "is read in a child process bounded in memory and processor time.\n"
    "\n"
    "For example, in a crontab:  15 3 * * * cd /srv/files && qexupdate update --extra\n"
    "Only one job works in a folder at a time; a second one is refused (75).\n"
    "\n"
    "Options:\n"
    "  -h, --help     show this text and exit\n"
    "  -V, --version  show the version and exit\n"
    "  --diz          describe each file the extra-file search adds by the first line\n"
    "                 of its archive's FILE_ID.DIZ (ZIP, LHA, RAR, 7-Zip, cabinet or\n"
    "                 tar), its next lines becoming description lines above the entry,\n"
    "                 and fill in entries that still have <description unavailable>;\n"
    "                 a file without one keeps <description unavailable>\n"
    "\n"
    "Environment:\n"
    "  COMSPEC            the command interpreter that runs directory listings and file\n"
    "                     housekeeping (default: the doscmd installed beside qexupdate)\n"
    "  QEXUPDATE_PRINTER  where printed reports go: a device, a file (appended to),\n"
    "                     or lp:NAME for the print spooler's printer NAME (lp: alone\n"
    "                     for its default printer); default /dev/lp0, or the\n"
    "                     spooler's default printer where there is no /dev/lp0\n";

// Turns an exception that ends mainMenu into a report and then returns normally, so that main goes
// on to its closing steps with the terminal still open. The try stands outside the menu's loop: a
// failure that reaches it ends the session and does not lead back to the menu.
void runProgram(Program& p) {
  try {
    mainMenu(p);
  } catch (const Failure& failure) {
    reportFailure(p, failure);
  } catch (const CtrlBreak& interrupt) {
    // The break is passed on whole because it carries whether a hangup caused it: the update's
    // install step, for one, throws CtrlBreak{signal == SIGHUP}.
    reportBreak(p, interrupt);
  } catch (const std::bad_alloc&) {
    // The C++ library reports a lack of memory as bad_alloc, not as a Failure. It is wrapped here
    // in the words stoppedJobStatus uses for an unattended job; without this clause the catch-all
    // below would call it a device error.
    reportFailure(p, Failure{"Out of string space"});
  } catch (...) {
    // Anything the primitives did not name is an error of the machine, not of the input.
    reportFailure(p, Failure{"Device I/O error"});
  }
}

}  // namespace

int main(int argc, char** argv) {
  // The job word is looked for first and only in argv[1], so in "qexupdate update --diz" the
  // option belongs to the job and the checks below never see it. An unattended job returns from
  // here, before a terminal is opened.
  if (argc > 1 && isUnattendedJob(argv[1])) return runUnattended(argc, argv);
  // Counts only as the sole argument. With a second word after it argc is 3, the flag stays false,
  // and the call is refused below with status 2.
  bool describeAddedFiles = argc == 2 && std::strcmp(argv[1], "--diz") == 0;
  // Every path through this block returns, so the code after it runs only without arguments or
  // with --diz alone.
  if (argc > 1 && !describeAddedFiles) {
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
      std::fputs(helpText, stdout);
      // Flushes and closes standard output before the status is settled, so help sent to a full
      // disk ends with 1 and not 0. The false says that standard output was not found closed
      // beforehand; that look is taken only for unattended jobs.
      return finishStandardOutput(0, false);
    }
    if (argc == 2 && (std::strcmp(argv[1], "--version") == 0 || std::strcmp(argv[1], "-V") == 0)) {
      std::printf("qexupdate %s\n", shownVersion().c_str());
      return finishStandardOutput(0, false);
    }
    // The argument comes from outside and may hold control characters, so it is shown through
    // shownName, as sayLine does for the jobs' messages.
    std::fprintf(stderr, "qexupdate: unknown argument '%s'\n%s%sTry 'qexupdate --help'.\n",
                 shownName(argv[1]).c_str(), usageText, unattendedUsage);
    return 2;
  }

  // Installed before the terminal is opened: under the default action a SIGINT arriving in between
  // would end the process without closeTerminal.
  installSignalHandlers();
  std::string message;
  Terminal* terminal = openTerminal(message);
  // No Program exists yet and nothing is open, so the reason in message can go straight to
  // standard error and there is nothing to undo.
  if (!terminal) {
    std::fprintf(stderr, "%s\n", message.c_str());
    return 1;
  }

  auto program = std::make_unique<Program>();
  Program& p = *program;
  p.terminal = terminal;
  setUpProgram(p);
  // The unattended update fills the same field from its own --diz; setUpProgram leaves the
  // settings alone, so the value stands for the whole session.
  p.settings.describeAddedFiles = describeAddedFiles;
  p.screen.cursorVisible = false;
  runProgram(p);

  // An exception leaving main here would skip closeTerminal. Closing the files and the last
  // drawing each have a try of their own, so a failure in the first does not keep the second from
  // running.
  try {
    closeAll(p);
  } catch (...) {
  }
  p.screen.cursorVisible = true;  // the shell gets its cursor back where the program left it
  try {
    // Draws once more so that the cursor flag just set takes effect; this needs the terminal, so
    // it has to come before closeTerminal.
    showScreen(p, true);
  } catch (...) {
  }
  // p.terminal still holds this pointer afterwards, so nothing may draw through p from here on.
  closeTerminal(terminal);
  return 0;
}
