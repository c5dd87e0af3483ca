#include "update/cleanup.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <iterator>
#include <string>
#include <vector>

#include "base/dos_names.h"
#include "base/errno_messages.h"
#include "base/failure.h"
#include "base/scope_exit.h"
#include "shell/command.h"
#include "shell/console.h"
#include "shell/files.h"
#include "shell/folder_lock.h"
#include "update/work_files.h"

namespace {

// Both bucket patterns are needed: "?" stands for exactly one character of the padded base
// name, so each matches one prefix length. The first line creates NULL at the latest, so
// the last one always finds it.
// What an update leaves: its buckets, then its listings and sort intermediates (a run broken
// off between a rename and its sort leaves one, and the next rename would refuse to
// replace it). NULL goes last, on its own: every other line recreates it.
constexpr const char* listingPatterns[] = {listingPattern, diskListingSortFile, nameListSortFile};

constexpr int magenta = 5;
constexpr int brightWhite = 15;

}  // namespace

void deleteTemporaryFiles(Program& p) {
  lockFolder(p);  // the files of an update running in this folder are not temporary yet
  ScopeExit unlocking([&] { unlockFolder(p); });
  p.step = "while deleting the temporary files";
  closeAll(p);
  clearScreen(p);
  locate(p, 22);
  setColor(p, magenta);
  printText(p, "    DELETING TEMPORARY FILES", true);
  for (const char* pattern : bucketPatterns) runCommand(p, deleteCommand(pattern));
  for (const char* pattern : listingPatterns) runCommand(p, deleteCommand(pattern));
  runCommand(p, std::string("del ") + commandOutputFile);
  clearScreen(p);
  locate(p, 23);
  printText(p, "  ALL DONE....", true);
  setColor(p, brightWhite);
  locate(p, 24);
}

// What an interrupted run left is deleted here, not by the interpreter: six interpreter
// starts for files that are seldom there. The names match as the interpreter's del matches
// them; a link is removed itself, never what it points to, and anything else that is no file
// stays for the check below to report.
void deleteLeftoverFiles(Program& p) {
  p.step = "while deleting what an earlier update left";
  std::vector<const char*> patterns(std::begin(bucketPatterns), std::end(bucketPatterns));
  patterns.insert(patterns.end(), std::begin(listingPatterns), std::end(listingPatterns));
  for (const char* pattern : patterns) {
    checkBreak(p);
    for (const std::string& name : matchingNames(".", pattern)) {
      struct stat info;
      if (lstat(name.c_str(), &info) != 0) {
        if (errno == ENOENT) continue;
        throw Failure{messageForErrno(errno), name};
      }
      if (!S_ISREG(info.st_mode) && !S_ISLNK(info.st_mode)) continue;
      if (unlink(name.c_str()) != 0 && errno != ENOENT) throw Failure{messageForErrno(errno), name};
    }
  }
  requireNoneLeft(p, {twoCharacterBuckets, oneCharacterBuckets, listingPattern, diskListingSortFile,
                      nameListSortFile});
}

void requireNoneLeft(Program& p, std::initializer_list<const char*> patterns) {
  checkBreak(p);
  for (const char* pattern : patterns) {
    std::vector<std::string> left = matchingNames(".", pattern);
    if (!left.empty()) throw Failure{"File already exists", left.front()};
  }
}
