#include "shell/directory_list.h"

#include <sys/stat.h>

#include <cerrno>
#include <set>
#include <utility>

#include "base/dos_names.h"
#include "base/errno_messages.h"
#include "base/failure.h"
#include "base/posix_io.h"
#include "base/scope_exit.h"
#include "base/tree_folders.h"
#include "shell/console.h"
#include "shell/files.h"

namespace {

// Whether the path is a folder; a path that cannot be looked at (too long, a folder on the
// way that may not be searched) may be one, and fails naming the line.
bool isFolder(const std::string& path, const std::string& line) {
  struct stat info;
  if (stat(path.c_str(), &info) == 0) return S_ISDIR(info.st_mode);
  if (errno == ENOENT || errno == ENOTDIR || errno == ELOOP) return false;
  throw failureForErrno(errno, line);
}

}  // namespace

ListedFolders splitDirectoryList(std::string_view bytes) {
  if (!bytes.empty() && bytes.back() == '\x1a') bytes.remove_suffix(1);
  ListedFolders list;
  std::size_t at = 0;
  while (at < bytes.size()) {
    std::size_t end = bytes.find_first_of("\r\n", at);
    if (end == std::string_view::npos) end = bytes.size();
    if (end == at)
      ++list.blankLines;
    else
      list.folders.emplace_back(bytes.substr(at, end - at));
    at = end;
    if (at < bytes.size() && bytes[at] == '\r') ++at;  // CR, or CR LF
    if (at < bytes.size() && bytes[at] == '\n') ++at;  // LF, or the LF of CR LF
  }
  return list;
}

std::string listedFolderPath(const std::string& line) {
  if (line.find('\0') != std::string::npos) return "";
  if (isFolder(line, line)) return line;
  std::string path;
  try {
    path = resolveDosPath(line);
  } catch (const Failure& failure) {
    if (isNotThere(failure)) return "";
    throw Failure{failure.message, failure.file.empty() ? line : failure.file, failure.kind};
  }
  return isFolder(path, line) ? path : "";
}

ListedFolders readListedFolders(Program& p, int channel) {
  ListedFolders list;
  if (!p.settings.treeFolder.empty()) {
    list.folders = listTreeFolders(p.settings.treeFolder);
    return list;
  }
  std::string bytes;
  {
    openFile(p, p.settings.directoryListFileName, FileMode::reading, channel);
    ScopeExit closing([&] { closeFile(p, channel); });
    const TextFile& file = p.channels[channel];
    if (int error = readToEnd(file.fd, bytes); error != 0)
      throw failureForErrno(error, p.settings.directoryListFileName);
  }
  ListedFolders lines = splitDirectoryList(bytes);
  list.blankLines = lines.blankLines;
  // One folder named twice is listed once: its files are not copies of themselves.
  std::set<std::pair<dev_t, ino_t>> seen;
  std::set<std::string> seenMissing;
  for (std::string& line : lines.folders) {
    checkBreak(p);
    std::string path = listedFolderPath(line);
    struct stat info;
    bool fresh = !path.empty() && stat(path.c_str(), &info) == 0
                     ? seen.emplace(info.st_dev, info.st_ino).second
                     : seenMissing.insert(line).second;
    if (fresh)
      list.folders.push_back(std::move(line));
    else
      ++list.repeated;
  }
  return list;
}
