#include "update/cleanup.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <string>
#include <string_view>
#include <vector>

#include "base/dos_names.h"
#include "base/errno_messages.h"
#include "base/failure.h"
#include "base/scope_exit.h"
#include "shell/command.h"
#include "shell/console.h"
#include "shell/file_errors.h"
#include "shell/files.h"
#include "shell/folder_lock.h"
#include "update/work_files.h"

namespace {

constexpr int magenta = 5;
constexpr int brightWhite = 15;

// Every command writes its messages into NULL, and refuses a link in its place (the write
// would land in the file the link leads to). Nothing removes such a link, so every later
// update would stop at its first command with a word about access: it is named at once,
// with what to do.
void refuseLinkAsCommandOutput(Program& p) {
  for (const std::string& name : matchingNames(".", commandOutputFile)) {
    struct stat info;
    if (lstat(name.c_str(), &info) != 0) continue;  // gone meanwhile: the command makes it
    const char* refusal = S_ISLNK(info.st_mode)                        ? symbolicLinkRefused
                          : S_ISREG(info.st_mode) && info.st_nlink > 1 ? secondLinkRefused
                                                                       : nullptr;
    if (refusal)
      throw Failure{refusal, name +
                                 ", where the update's commands write their messages, is a "
                                 "link: remove it"};
  }
  checkBreak(p);
}

// A name mkstemp makes from the prefix: six letters or digits behind it.
bool isTemporaryName(const std::string& name, const char* prefix) {
  std::string_view text(name), start(prefix);
  if (text.size() != start.size() + 6 || text.substr(0, start.size()) != start) return false;
  for (char c : text.substr(start.size()))
    if (!std::isalnum(static_cast<unsigned char>(c))) return false;
  return true;
}

// The sort's runs and the spill file of a run killed while it had them (a signal no handler
// sees, the out-of-memory killer): nothing else removes them, and each may hold megabytes.
void deleteTemporaryLeftovers(Program& p) {
  DIR* folder = opendir(".");
  if (!folder) throw failureForErrno(errno, ".");
  ScopeExit closing([&] { closedir(folder); });
  std::vector<std::string> names;
  errno = 0;
  while (dirent* entry = readdir(folder)) {
    std::string name = entry->d_name;
    for (const char* prefix : workFilePatterns(temporaryPrefix))
      if (isTemporaryName(name, prefix)) {
        names.push_back(name);
        break;
      }
    errno = 0;
  }
  if (errno != 0) throw failureForErrno(errno, ".");
  for (const std::string& name : names) {
    checkBreak(p);
    struct stat info;
    if (lstat(name.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
    if (unlink(name.c_str()) != 0 && errno != ENOENT) throw failureForErrno(errno, name);
  }
}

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
  refuseLinkAsCommandOutput(p);
  // The work files the update leaves, in the table's order. The first line creates NULL at
  // the latest, so the last one always finds it.
  for (const char* pattern : workFilePatterns(deletedByCleanup))
    runCommand(p, deleteCommand(pattern));
  for (const char* pattern : workFilePatterns(deletedLastByCleanup))
    runCommand(p, std::string("del ") + pattern);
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
  for (const char* pattern : workFilePatterns(deletedByCleanup)) {
    checkBreak(p);
    for (const std::string& name : matchingNames(".", pattern)) {
      struct stat info;
      if (lstat(name.c_str(), &info) != 0) {
        if (errno == ENOENT) continue;
        throw failureForErrno(errno, name);
      }
      if (!S_ISREG(info.st_mode) && !S_ISLNK(info.st_mode)) continue;
      if (unlink(name.c_str()) != 0 && errno != ENOENT) throw failureForErrno(errno, name);
    }
  }
  deleteTemporaryLeftovers(p);
  refuseLinkAsCommandOutput(p);
  requireNoneLeft(p, goneBeforeUpdate);
}

void requireNoneLeft(Program& p, WorkFileUse use) {
  checkBreak(p);
  for (const char* pattern : workFilePatterns(use)) {
    std::vector<std::string> left = matchingNames(".", pattern);
    if (!left.empty()) throw Failure{"File already exists", left.front()};
  }
}
