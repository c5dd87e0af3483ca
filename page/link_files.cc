/*
 * Pairs catalogue entries with files on disk. listFolders indexes the regular files of the listed
 * folders by upper-case DOS name, and takeListedFile hands them out one entry at a time. The taken
 * marks and counters in ListedFiles carry the state between calls, so a copy in the index is given
 * out at most once. planCopies has to run before the first takeListedFile, and entries have to be
 * asked for in the master's order, since a plan is used up by position.
 */
#include "page/link_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>

#include "base/dos_names.h"
#include "base/errno_messages.h"
#include "base/failure.h"
#include "base/scope_exit.h"
#include "base/text_rules.h"
#include "shell/directory_list.h"
#include "shell/files.h"

namespace {

constexpr int listChannel = 2;

// The absolute path of a folder, with no "." or ".." or link left in it.
std::string canonicalFolder(const std::string& path) {
  // With a null second argument realpath allocates its result with malloc, so it is copied and
  // freed here. Later steps compare and cut these paths as plain text, which needs one spelling
  // for each folder.
  char* real = realpath(path.c_str(), nullptr);
  if (!real && (errno == ENOENT || errno == ENOTDIR)) throw failureOf(Cause::pathNotFound, path);
  if (!real) throw failureForErrno(errno, path);
  std::string canonical = real;
  std::free(real);
  return canonical;
}

// The longest run of whole folder names that starts every path.
std::string commonRoot(const std::vector<std::string>& folders) {
  std::string root = folders.front();
  for (const std::string& folder : folders) {
    std::size_t same = 0;
    while (same < root.size() && same < folder.size() && root[same] == folder[same]) ++same;
    // The match must end where a folder name ends, or root goes back to the last slash: /srv/games
    // and /srv/gains agree for 7 characters and give /srv, and so do /srv/game and /srv/games.
    bool whole = same == root.size() && (same == folder.size() || folder[same] == '/');
    if (!whole) {
      std::size_t slash = root.rfind('/', same);
      root = root.substr(0, slash == std::string::npos ? 0 : slash);
    }
  }
  return root == "/" ? "" : root;
}

struct FolderFile {
  std::string dosName, diskName;
  long long bytes;
};

// The regular files of a folder whose names DOS can show, in the order its listing shows
// them.
std::vector<FolderFile> filesOf(const std::string& folder) {
  std::vector<FolderFile> files;
  for (const std::string& diskName : matchingNames(folder, "*.*")) {
    std::optional<std::string> dosName = dosNameOf(diskName);
    if (!dosName || !isShortDosName(*dosName)) continue;
    struct stat info;
    // stat follows links, so a link to a regular file counts, with its target's size. A name stat
    // fails on is skipped.
    if (stat((folder + "/" + diskName).c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
    files.push_back({upperCase(*dosName), diskName, static_cast<long long>(info.st_size)});
  }
  return files;
}

}  // namespace

std::string percentEncoded(std::string_view name) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  for (char c : name) {
    // Unsigned, byte 0xE9 gives the digits 14 and 9, so %E9; a signed char could give a negative
    // index. A slash is encoded too, so paths are encoded name by name.
    auto byte = static_cast<unsigned char>(c);
    bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                 c == '-' || c == '.' || c == '_' || c == '~';
    if (plain) {
      out += c;
    } else {
      out += '%';
      out += hex[byte >> 4];
      out += hex[byte & 15];
    }
  }
  return out;
}

ListedFiles listFolders(Program& p, const std::string& directoryList,
                        const std::string& treeFolder) {
  // The folders as the update lists them: a line of the list each, taken whole, or a tree.
  p.settings.directoryListFileName = directoryList;
  p.settings.treeFolder = treeFolder;
  std::vector<std::string> folders;
  for (const std::string& line : readListedFolders(p, listChannel).folders) {
    std::string path = listedFolderPath(line);
    if (!path.empty()) folders.push_back(canonicalFolder(path));  // a missing folder links nothing
  }
  ListedFiles listed;
  if (folders.empty()) return listed;
  std::string root = commonRoot(folders);
  for (const std::string& folder : folders) {
    std::string under;
    // Starts behind the root and its slash: with root /srv, /srv/my games gives my%20games/. A
    // folder equal to root skips the loop and leaves under empty.
    for (std::size_t at = root.size() + 1; at <= folder.size();) {
      std::size_t slash = folder.find('/', at);
      if (slash == std::string::npos) slash = folder.size();
      under += percentEncoded(folder.substr(at, slash - at)) + "/";
      at = slash + 1;
    }
    for (FolderFile& file : filesOf(folder))
      listed.byName[file.dosName].push_back({under + percentEncoded(file.diskName), file.bytes});
  }
  return listed;
}

void planCopies(ListedFiles& files,
                const std::unordered_map<std::string, std::vector<long long>>& entrySizes) {
  for (const auto& [name, sizes] : entrySizes) {
    auto found = files.byName.find(name);
    if (found == files.byName.end()) continue;
    std::vector<ListedFile>& copies = found->second;
    std::vector<std::string>& plan = files.planned[name];
    plan.assign(sizes.size(), std::string());
    std::vector<bool> placed(sizes.size(), false);
    // First every entry takes a file of its own size, then the rest what is left, in order.
    for (std::size_t entry = 0; entry < sizes.size(); ++entry)
      for (ListedFile& file : copies)
        if (!file.taken && file.bytes == sizes[entry]) {
          file.taken = true;
          plan[entry] = file.path;
          placed[entry] = true;
          break;
        }
    // With entries of 10 and 20 bytes and copies of 20 and 30, the second entry already holds the
    // 20, so the first gets the 30 here. A single pass would have given it the 20.
    for (std::size_t entry = 0; entry < sizes.size(); ++entry)
      for (ListedFile& file : copies)
        if (!placed[entry] && !file.taken) {
          file.taken = true;
          plan[entry] = file.path;
          placed[entry] = true;
          break;
        }
  }
}

std::string takeListedFile(ListedFiles& files, std::string_view name, long long bytes) {
  std::string key = upperCase(name);
  if (auto planned = files.planned.find(key); planned != files.planned.end()) {
    // A new key starts at 0. Each call within the plan moves one entry on, even past an empty
    // link, so later entries keep their place; calls beyond the plan get an empty link.
    std::size_t& next = files.plannedTaken[key];
    return next < planned->second.size() ? planned->second[next++] : std::string();
  }
  auto found = files.byName.find(key);
  if (found == files.byName.end()) return {};
  std::vector<ListedFile>& copies = found->second;
  auto take = [](ListedFile& file) {
    file.taken = true;
    return file.path;
  };
  for (ListedFile& file : copies)
    if (!file.taken && file.bytes == bytes) return take(file);
  for (ListedFile& file : copies)
    if (!file.taken) return take(file);
  return {};
}
