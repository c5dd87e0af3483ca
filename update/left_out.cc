#include "update/left_out.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <optional>
#include <vector>

#include "base/dos_names.h"
#include "base/errno_messages.h"
#include "base/failure.h"
#include "base/posix_io.h"
#include "base/scope_exit.h"
#include "base/shown_name.h"
#include "shell/console.h"
#include "shell/directory_list.h"
#include "update/capture_listings.h"
#include "update/work_files.h"

namespace {

constexpr std::size_t examplesShown = 3;

void note(LeftOutScan& scan, long& count, std::vector<std::string>& examples,
          const std::string& folder, const std::string& name) {
  ++count;
  // The folder as the directory list names it, the name as the file system holds it.
  if (examples.size() < examplesShown)
    examples.push_back(shownFolder(folder) + "/" + shownName(name));
  if (scan.report) scan.lines += folder + "/" + name + "\n";
}

}  // namespace

void startLeftOutScan(Program& p, LeftOutScan& scan) {
  for (const std::string& folder : readListedFolders(p, updateChannel::directoryList).folders) {
    std::string path;
    try {
      path = listedFolderPath(folder);
    } catch (const Failure&) {
      continue;  // the listing has failed on it already
    }
    struct stat info;
    if (!path.empty() && stat(path.c_str(), &info) == 0)
      scan.listedFolders.emplace(info.st_dev, info.st_ino);
  }
  scan.report = !p.settings.leftOutFile.empty();
}

void scanLeftOut(Program& p, LeftOutScan& scan, const std::string& listedFolder) {
  std::string path;
  try {
    path = listedFolderPath(listedFolder);
  } catch (const Failure&) {
    return;  // the listing has failed on it already
  }
  if (path.empty()) return;
  // Named from the root, as a keeper renames them.
  if (path[0] != '/') {
    if (char* working = getcwd(nullptr, 0)) {
      path = std::string(working) + "/" + (path == "." ? "" : path);
      if (path.back() == '/') path.pop_back();
      free(working);
    }
  }
  DIR* directory = opendir(path.c_str());
  if (!directory) return;  // gone since it was listed; its listing had what it had
  ScopeExit closing([&] { closedir(directory); });
  std::vector<std::string> names;
  while (dirent* entry = readdir(directory)) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(std::move(name));
  }
  std::sort(names.begin(), names.end());
  UpdateCounts& c = p.settings.counts;
  for (const std::string& name : names) {
    std::optional<std::string> dosName = dosNameOf(name);
    bool shortName = dosName && isShortDosName(*dosName);
    struct stat info;
    if (fstatat(dirfd(directory), name.c_str(), &info, 0) != 0) {
      // A dangling link is no file to fetch; one gone since the folder was read is nothing.
      int error = errno;
      if ((error == ENOENT || error == ELOOP) &&
          fstatat(dirfd(directory), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0)
        note(scan, c.leftOutOthers, c.leftOutOtherExamples, path, name);
    } else if (S_ISREG(info.st_mode)) {
      if (!shortName) note(scan, c.leftOutNames, c.leftOutExamples, path, name);
    } else if (S_ISDIR(info.st_mode)) {
      if (!shortName && !scan.listedFolders.count({info.st_dev, info.st_ino}))
        note(scan, c.foldersNotListed, c.folderNotListedExamples, path, name);
    } else {
      note(scan, c.leftOutOthers, c.leftOutOtherExamples, path, name);
    }
    checkBreak(p);
  }
}

void finishLeftOutScan(LeftOutScan& scan, const std::string& reportPath) {
  if (!scan.report) return;
  // Written whole beside its place, then renamed over what was there: the report is last
  // night's or tonight's, never half of one.
  std::string temporary = reportPath + ".part";
  int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) throw failureForErrno(errno, temporary);
  int error = writeWhole(fd, scan.lines);
  if (error == 0 && fsync(fd) != 0) error = errno;
  if (close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && rename(temporary.c_str(), reportPath.c_str()) != 0) error = errno;
  if (error != 0) {
    unlink(temporary.c_str());
    throw failureForErrno(error, reportPath);
  }
}
