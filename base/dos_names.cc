#include "base/dos_names.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "base/cp437.h"
#include "base/errno_messages.h"
#include "base/failure.h"
#include "base/path_parts.h"
#include "base/text_rules.h"

namespace {

// Whether a path leads to something, from lstat (a link itself) or stat (what it leads to).
// Only "no such file" and a component that is not a directory mean that nothing is there;
// any other refusal (no search permission, a read error, a stale mount) hides what may be
// there, and is the caller's failure, naming the path.
bool isThere(const std::string& path, struct stat& info, bool followLink) {
  if ((followLink ? stat(path.c_str(), &info) : lstat(path.c_str(), &info)) == 0) return true;
  int error = errno;
  if (error == ENOENT || error == ENOTDIR) return false;
  throw failureForErrno(error, path);
}

bool isDirectory(const std::string& path) {
  struct stat info;
  return isThere(path, info, true) && S_ISDIR(info.st_mode);
}

bool exists(const std::string& path) {
  struct stat info;
  return isThere(path, info, false);
}

// A name on disk with what it is listed by: the upper-cased DOS form, then its bytes (names
// that differ only in case, or a UTF-8 name and its raw code page 437 twin).
struct ListedName {
  std::string key;
  std::string name;
  bool operator<(const ListedName& other) const {
    return key != other.key ? key < other.key : name < other.name;
  }
};

ListedName listedName(std::string_view name) {
  return {upperCase(dosFormOf(name)), std::string(name)};
}

// The names in listing order.
std::vector<std::string> inListingOrder(std::vector<ListedName> listed) {
  std::sort(listed.begin(), listed.end());
  std::vector<std::string> names;
  names.reserve(listed.size());
  for (ListedName& entry : listed) names.push_back(std::move(entry.name));
  return names;
}

std::string joinPath(const std::string& directory, const std::string& name) {
  if (directory.empty()) return name;
  if (directory.back() == '/') return directory + name;
  return directory + "/" + name;
}

// Hands every name of a directory (but "." and "..") to the action; false when the folder
// is not there. One that cannot be opened or read to its end is a failure naming the
// folder, for a spelling it holds may be among the names not read.
// The names of a folder already open, read from where its stream stands to the end.
template <typename Action>
void forEachNameOf(DIR* stream, const std::string& folder, Action action) {
  for (;;) {
    errno = 0;
    dirent* entry = readdir(stream);
    if (!entry) break;
    std::string_view entryName = entry->d_name;
    if (entryName == "." || entryName == "..") continue;
    action(entryName);
  }
  if (errno != 0) throw failureForErrno(errno, folder);
}

template <typename Action>
bool forEachName(const std::string& directory, Action action) {
  const std::string folder = directory.empty() ? "." : directory;
  DIR* stream = opendir(folder.c_str());
  if (!stream) {
    int error = errno;
    if (error == ENOENT || error == ENOTDIR) return false;
    throw failureForErrno(error, folder);
  }
  try {
    forEachNameOf(stream, folder, action);
  } catch (...) {
    closedir(stream);
    throw;
  }
  closedir(stream);
  return true;
}

// The entries of a directory whose DOS forms equal the DOS name but for case, in listing
// order.
std::vector<std::string> caseVariants(const std::string& directory, const std::string& name) {
  std::vector<ListedName> found;
  forEachName(directory, [&](std::string_view entryName) {
    if (sameIgnoringCase(dosFormOf(entryName), name)) found.push_back(listedName(entryName));
  });
  return inListingOrder(std::move(found));
}

// One component of the base name or extension against its pattern, both already padded.
bool matchesPart(std::string_view pattern, std::string_view text) {
  // Iterative wildcard match: remember the last "*" and retry from one further on.
  size_t p = 0, t = 0, starPattern = std::string_view::npos, starText = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      starPattern = p++;
      starText = t;
    } else if (p < pattern.size() &&
               (pattern[p] == '?' || upperCaseLetter(pattern[p]) == upperCaseLetter(text[t]))) {
      ++p;
      ++t;
    } else if (starPattern != std::string_view::npos) {
      p = starPattern + 1;
      t = ++starText;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

// Base (before the last dot) and extension, padded with blanks to 8 and 3. Every character
// of a name is literal, so a name is always padded; a pattern part holding "*" is left as
// it is, since the star takes up the padding itself.
void splitPadded(std::string_view name, bool isPattern, std::string& base, std::string& extension) {
  size_t dot = name.rfind('.');
  base = std::string(dot == std::string_view::npos ? name : name.substr(0, dot));
  extension = dot == std::string_view::npos ? std::string() : std::string(name.substr(dot + 1));
  bool starInBase = isPattern && base.find('*') != std::string::npos;
  bool starInExtension = isPattern && extension.find('*') != std::string::npos;
  if (base.size() < 8 && !starInBase) base.resize(8, ' ');
  if (extension.size() < 3 && !starInExtension) extension.resize(3, ' ');
}

// A byte a DOS name may hold. Bytes from 128 up are letters of the PC character set.
bool isNameCharacter(char c) {
  unsigned char byte = static_cast<unsigned char>(c);
  if (byte < 32 || byte == 127) return false;
  return std::string_view(" \"*+,./:;<=>?[\\]|").find(c) == std::string_view::npos;
}

}  // namespace

namespace {

using FolderKey = std::pair<std::uint64_t, std::uint64_t>;

// The folder at a Linux path as what is known of folders is filed under; nothing when it
// cannot be looked at, and the caller then reads it as if nothing were known.
std::optional<FolderKey> folderKey(KnownNames& known, const std::string& folder) {
  bool working = folder == ".";
  if (working && known.workingFolder) return known.workingFolder;
  struct stat info;
  if (stat(folder.c_str(), &info) != 0) return std::nullopt;
  FolderKey key{info.st_dev, info.st_ino};
  if (working) known.workingFolder = key;
  return key;
}

// The names of a folder that equal the name but for case, in listing order, from what is
// known of the folder (read now when it is not known yet, or when the first name known is
// gone: known names that lost one are not trusted further).
std::vector<std::string> knownVariants(KnownNames& known, const std::string& directory,
                                       const std::string& name) {
  std::string folder = directory.empty() ? "." : directory;
  std::optional<FolderKey> key = folderKey(known, folder);
  if (!key) return caseVariants(directory, name);  // which tells a missing folder from a failure
  auto found = known.folders.find(*key);
  if (found != known.folders.end()) {
    auto variants = found->second.find(upperCase(name));
    if (variants == found->second.end()) return {};
    if (exists(joinPath(directory, variants->second.front()))) return variants->second;
    known.folders.erase(found);
  }
  // Read in full before it is remembered: a folder read only in part is not known.
  std::unordered_map<std::string, std::vector<std::string>> names;
  bool read = forEachName(folder, [&](std::string_view entryName) {
    names[upperCase(dosFormOf(entryName))].emplace_back(entryName);
  });
  if (!read) return {};  // gone since it was looked at
  // Every name under one key has that key: listing order is the order of the bytes.
  for (auto& [upper, variants] : names) std::sort(variants.begin(), variants.end());
  auto variants = names.find(upperCase(name));
  std::vector<std::string> result =
      variants == names.end() ? std::vector<std::string>() : variants->second;
  known.folders[*key] = std::move(names);
  return result;
}

}  // namespace

bool knownToBeAbsent(const KnownNames& known, std::string_view dosName) {
  if (!known.workingFolder || dosName.empty() || dosName == "." || dosName == ".." ||
      dosName.find_first_of("/\\") != std::string_view::npos)
    return false;
  auto folder = known.folders.find(*known.workingFolder);
  return folder != known.folders.end() && !folder->second.contains(upperCase(dosName));
}

void noteMadeName(KnownNames& known, const std::string& path) {
  std::string folder = folderOf(path), name = lastNameOf(path);
  if (name.empty()) return;
  std::optional<FolderKey> key = folderKey(known, folder);
  // A folder that cannot be looked at now may be known under its key all the same.
  if (!key) return forgetKnownNames(known);
  auto found = known.folders.find(*key);
  if (found == known.folders.end()) return;
  std::vector<std::string>& variants = found->second[upperCase(dosFormOf(name))];
  if (std::find(variants.begin(), variants.end(), name) != variants.end()) return;
  variants.push_back(name);
  std::sort(variants.begin(), variants.end());
}

void forgetKnownNames(KnownNames& known) {
  known.folders.clear();
  known.workingFolder.reset();
}

std::string resolveDosPath(std::string_view dosPath, KnownNames* known) {
  if (dosPath.empty() || dosPath.find('\0') != std::string_view::npos)
    throw failureOf(Cause::badFileName);
  std::string path(dosPath);
  std::replace(path.begin(), path.end(), '\\', '/');
  // A bare name the known names hold under no spelling is new: it is made as written.
  if (known && knownToBeAbsent(*known, path)) return diskNameOf(path);
  // The usual case: the name exists as written, and one lstat settles it. Any miss, for
  // whatever reason, is looked into component by component, which tells why.
  struct stat info;
  if (lstat(path.c_str(), &info) == 0) return path;
  // Absent as written: the last component written exactly so need not be looked at again.
  const bool absentAsWritten = errno == ENOENT;

  std::string resolved = path[0] == '/' ? "/" : "";
  size_t start = 0;
  while (start < path.size()) {
    size_t slash = path.find('/', start);
    bool last = slash == std::string::npos;
    std::string component = path.substr(start, last ? std::string::npos : slash - start);
    start = last ? path.size() : slash + 1;
    if (component.empty()) continue;  // a doubled, leading or trailing separator
    std::string exact = joinPath(resolved, component);
    bool lastComponent = start >= path.size();
    if (component == "." || component == "..") {
      resolved = exact;
    } else if (lastComponent) {
      if (!(absentAsWritten && exact == path) && exists(exact)) {
        resolved = exact;
      } else {
        std::vector<std::string> variants =
            known ? knownVariants(*known, resolved, component) : caseVariants(resolved, component);
        resolved = joinPath(resolved, variants.empty() ? diskNameOf(component) : variants.front());
      }
    } else if (isDirectory(exact)) {
      resolved = exact;
    } else {
      std::string directory;
      for (const std::string& variant : caseVariants(resolved, component)) {
        if (isDirectory(joinPath(resolved, variant))) {
          directory = variant;
          break;
        }
      }
      if (directory.empty()) throw failureOf(Cause::pathNotFound);
      resolved = joinPath(resolved, directory);
    }
    if (!lastComponent && !isDirectory(resolved)) throw failureOf(Cause::pathNotFound);
  }
  if (path.back() == '/' && resolved.back() != '/') resolved += '/';
  return resolved;
}

bool matchesDosPattern(std::string_view pattern, std::string_view name) {
  std::string patternBase, patternExtension, nameBase, nameExtension;
  splitPadded(pattern, true, patternBase, patternExtension);
  splitPadded(name, false, nameBase, nameExtension);
  return matchesPart(patternBase, nameBase) && matchesPart(patternExtension, nameExtension);
}

std::optional<std::string> dosNameOf(std::string_view diskName) {
  // The usual name is ASCII, and one look settles it.
  if (std::all_of(diskName.begin(), diskName.end(),
                  [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
    return std::string(diskName);
  std::string dosName;
  for (std::size_t position = 0; position < diskName.size();) {
    std::optional<char32_t> character = decodeUtf8(diskName, position);
    if (!character) return std::string(diskName);  // raw code page 437
    std::optional<unsigned char> byte =
        *character < 0x80 ? static_cast<unsigned char>(*character) : unicodeToCp437(*character);
    // The control pictures stand for bytes below 128, which no name spells so: a name
    // holding one has no DOS name, and diskNameOf stays the way back.
    if (!byte || (*character >= 0x80 && *byte < 0x80)) return std::nullopt;
    dosName += static_cast<char>(*byte);
  }
  return dosName;
}

std::string dosFormOf(std::string_view diskName) {
  std::optional<std::string> dosName = dosNameOf(diskName);
  return dosName ? std::move(*dosName) : std::string(diskName);
}

std::string diskNameOf(std::string_view dosName) {
  std::string diskName;
  diskName.reserve(dosName.size());
  for (char c : dosName) {
    auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80)
      diskName += c;
    else
      diskName += cp437Utf8(byte);
  }
  return diskName;
}

bool isShortDosName(std::string_view name) {
  if (name == "." || name == "..") return false;
  size_t dot = name.find('.');
  std::string_view base = name.substr(0, dot);
  std::string_view extension =
      dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
  if (base.empty() || base.size() > 8 || extension.size() > 3) return false;
  if (extension.find('.') != std::string_view::npos) return false;
  for (char c : name)
    if (c != '.' && !isNameCharacter(c)) return false;
  return true;
}

namespace {

// Collects the names that match the pattern, with what they are listed by.
struct MatchingNames {
  std::string_view pattern;
  std::vector<ListedName>& names;
  void operator()(std::string_view name) const {
    std::string dosForm = dosFormOf(name);
    if (matchesDosPattern(pattern, dosForm))
      names.push_back({upperCase(dosForm), std::string(name)});
  }
};

}  // namespace

std::vector<std::string> matchingNames(const std::string& directory, std::string_view pattern) {
  std::vector<ListedName> names;
  // A directory read only in part is a failure: the names not read would look gone.
  bool read = forEachName(directory, MatchingNames{pattern, names});
  if (!read) throw failureOf(Cause::pathNotFound, directory.empty() ? "." : directory);
  return inListingOrder(std::move(names));
}

std::vector<std::string> matchingNamesIn(DIR* stream, const std::string& directory,
                                         std::string_view pattern) {
  std::vector<ListedName> names;
  forEachNameOf(stream, directory.empty() ? "." : directory, MatchingNames{pattern, names});
  return inListingOrder(std::move(names));
}
