#include "update/cleanup.h"

#include "shell/command.h"
#include "shell/console.h"
#include "shell/files.h"

namespace {

// Both bucket patterns are needed: "?" stands for exactly one character of the padded base
// name, so each matches one prefix length. The first line creates NULL at the latest, so
// the last one always finds it.
constexpr const char* cleanupCommands[] = {
    "del f??tqex.tmp>NULL",
    "del f?tqex.tmp>NULL",
    "del tmpidx.tmp>NULL",
    "del dir?info.txt>NULL",
    "del NULL",
};

constexpr int magenta = 5;
constexpr int brightWhite = 15;

}  // namespace

void deleteTemporaryFiles(Program& p) {
  p.step = "while deleting the temporary files";
  closeAll(p);
  clearScreen(p);
  locate(p, 22);
  setColor(p, magenta);
  printText(p, "    DELETING TEMPORARY FILES", true);
  for (const char* command : cleanupCommands) runCommand(p, command);
  clearScreen(p);
  locate(p, 23);
  printText(p, "  ALL DONE....", true);
  setColor(p, brightWhite);
  locate(p, 24);
}
