#include "update/work_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "base/dos_names.h"
#include "base/failure.h"
#include "base/own_files.h"

namespace {

bool isWorkingFolder(const std::string& folder) {
  struct stat here, there;
  return stat(".", &here) == 0 && stat(folder.c_str(), &there) == 0 &&
         here.st_dev == there.st_dev && here.st_ino == there.st_ino;
}

// A Linux path whose last component has a work file's DOS name and whose folder is the
// working folder, however it is spelled.
bool isWorkFilePath(const std::string& path) {
  std::size_t slash = path.rfind('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") return false;  // a folder, not a file
  if (!isUpdateWorkFile(dosFormOf(name))) return false;
  if (slash == std::string::npos) return true;
  return isWorkingFolder(slash == 0 ? "/" : path.substr(0, slash));
}

}  // namespace

bool namesWorkFile(std::string_view dosName) {
  std::string path;
  try {
    path = resolveDosPath(dosName);
  } catch (const Failure&) {
    return false;
  }
  // A symbolic link is opened as where it leads, and a dangling one is made there, so each
  // link on the way is looked at (as many as the system itself would follow).
  for (int links = 0; links <= 40; ++links) {
    if (isWorkFilePath(path)) return true;
    struct stat info;
    if (lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return false;
    std::string target(static_cast<std::size_t>(info.st_size) + 1, '\0');
    ssize_t length = readlink(path.c_str(), target.data(), target.size());
    if (length <= 0 || static_cast<std::size_t>(length) >= target.size()) return false;
    target.resize(static_cast<std::size_t>(length));
    std::size_t slash = path.rfind('/');
    path = target[0] == '/' || slash == std::string::npos ? target
                                                          : path.substr(0, slash + 1) + target;
  }
  return false;
}
