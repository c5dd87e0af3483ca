#include "update/cleanup.h"

#include "shell/command.h"
#include "shell/console.h"
#include "dos/dos_names.h"
#include "shell/failure.h"
#include "shell/files.h"

namespace {

// Both bucket patterns are needed: "?" stands for exactly one character of the padded base
// name, so each matches one prefix length. The first line creates NULL at the latest, so
// the last one always finds it.
// The sort intermediates go too: a run broken off between the rename and the sort
// leaves one, and the next rename would refuse to replace it.
constexpr const char* cleanupCommands[] = {
    "del f??tqex.tmp>NULL", "del f?tqex.tmp>NULL",  "del tmpidx.tmp>NULL",
    "del dir?info.txt>NULL", "del diruinfo.tmp>NULL", "del dir3info.tmp>NULL",
    "del NULL",
};
constexpr int leftoverCommandCount = 6;  // all but "del NULL", which the next line recreates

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

void deleteLeftoverFiles(Program& p) {
  p.step = "while deleting what an earlier update left";
  for (int i = 0; i < leftoverCommandCount; ++i) runCommand(p, cleanupCommands[i]);
  requireNoneLeft(p, {"f??tqex.tmp", "f?tqex.tmp", "dir?info.txt", "diruinfo.tmp", "dir3info.tmp"});
}

void requireNoneLeft(Program& p, std::initializer_list<const char*> patterns) {
  checkBreak(p);
  for (const char* pattern : patterns) {
    std::vector<std::string> left = matchingNames(".", pattern);
    if (!left.empty()) throw Failure{"File already exists", left.front()};
  }
}
