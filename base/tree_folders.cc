/*
 * Lists a folder and the folders below it, a parent before its children and siblings in byte
 * order. listTreeFolders checks the root and records it, then walk goes down depth first over the
 * names subfolders returns. The set of visited folders and the result list are shared by the whole
 * descent. An error ends the listing with an exception.
 */
#include "base/tree_folders.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <set>
#include <utility>

#include "base/errno_messages.h"
#include "base/failure.h"
#include "base/scope_exit.h"

namespace {

using Identity = std::pair<dev_t, ino_t>;

[[noreturn]] void failOn(int error, const std::string& path) {
  throw failureForErrno(error, path);
}

// The names of the folders in a folder (no link followed), sorted by their bytes.
std::vector<std::string> subfolders(const std::string& path) {
  DIR* folder = opendir(path.c_str());
  if (!folder) failOn(errno, path);
  // Closes the stream when failOn throws as well as on the normal return.
  ScopeExit closing([&] { closedir(folder); });
  std::vector<std::string> names;
  for (;;) {
    // readdir returns null both at the end and on failure; only errno tells them apart, so it is
    // cleared before each call.
    errno = 0;
    dirent* entry = readdir(folder);
    if (!entry) {
      if (errno != 0) failOn(errno, path);
      break;
    }
    std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat info;
    if (fstatat(dirfd(folder), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) continue;  // gone since it was read
      failOn(errno, path + "/" + name);
    }
    if (S_ISDIR(info.st_mode)) names.push_back(std::move(name));
  }
  std::sort(names.begin(), names.end());
  return names;
}

void walk(const std::string& path, std::set<Identity>& seen, std::vector<std::string>& folders) {
  struct stat info;
  if (lstat(path.c_str(), &info) != 0) failOn(errno, path);
  // Device and inode identify a folder whatever its path, so one that shows up again inside
  // itself, as a bind mount can, does not recurse without end.
  if (!seen.emplace(info.st_dev, info.st_ino).second) return;
  folders.push_back(path);
  for (const std::string& name : subfolders(path)) walk(path + "/" + name, seen, folders);
}

}  // namespace

std::vector<std::string> listTreeFolders(const std::string& root) {
  std::string top = root;
  while (top.size() > 1 && top.back() == '/') top.pop_back();
  struct stat info;
  if (stat(top.c_str(), &info) != 0) failOn(errno, root);
  if (!S_ISDIR(info.st_mode)) failOn(ENOTDIR, root);
  std::set<Identity> seen;
  std::vector<std::string> folders;
  // The root itself may be given as a link to a folder; below it no link is followed.
  seen.emplace(info.st_dev, info.st_ino);
  folders.push_back(top);
  for (const std::string& name : subfolders(top)) walk(top + "/" + name, seen, folders);
  return folders;
}
