#include "base/dos_names.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "base/errno_messages.h"
#include "base/failure.h"
#include "base/text_rules.h"

namespace {

bool isDirectory(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool exists(const std::string& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0;
}

// Listing order: by the upper-cased name, names that differ only in case by their bytes.
bool listsBefore(const std::string& a, const std::string& b) {
  std::string upperA = upperCase(a), upperB = upperCase(b);
  if (upperA != upperB) return upperA < upperB;
  return a < b;
}

std::string joinPath(const std::string& directory, const std::string& name) {
  if (directory.empty()) return name;
  if (directory.back() == '/') return directory + name;
  return directory + "/" + name;
}

// The entries of a directory that equal the name but for case, in listing order.
std::vector<std::string> caseVariants(const std::string& directory, const std::string& name) {
  std::vector<std::string> found;
  DIR* stream = opendir(directory.empty() ? "." : directory.c_str());
  if (!stream) return found;
  while (dirent* entry = readdir(stream)) {
    std::string_view entryName = entry->d_name;
    if (entryName == "." || entryName == "..") continue;
    if (sameIgnoringCase(entryName, name)) found.emplace_back(entryName);
  }
  closedir(stream);
  std::sort(found.begin(), found.end(), listsBefore);
  return found;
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

// The names of a folder that equal the name but for case, in listing order, from what is
// known of the folder (read now when it is not known yet).
std::vector<std::string> knownVariants(KnownNames& known, const std::string& directory,
                                       const std::string& name) {
  std::string folder = directory.empty() ? "." : directory;
  auto found = known.folders.find(folder);
  if (found == known.folders.end()) {
    auto& names = known.folders[folder];
    if (DIR* stream = opendir(folder.c_str())) {
      while (dirent* entry = readdir(stream)) {
        std::string_view entryName = entry->d_name;
        if (entryName == "." || entryName == "..") continue;
        names[upperCase(entryName)].emplace_back(entryName);
      }
      closedir(stream);
    }
    for (auto& [upper, variants] : names) std::sort(variants.begin(), variants.end(), listsBefore);
    found = known.folders.find(folder);
  }
  auto variants = found->second.find(upperCase(name));
  return variants == found->second.end() ? std::vector<std::string>() : variants->second;
}

}  // namespace

void noteMadeName(KnownNames& known, const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  auto found = known.folders.find(folder);
  if (found == known.folders.end() || name.empty()) return;
  std::vector<std::string>& variants = found->second[upperCase(name)];
  if (std::find(variants.begin(), variants.end(), name) != variants.end()) return;
  variants.push_back(name);
  std::sort(variants.begin(), variants.end(), listsBefore);
}

void forgetKnownNames(KnownNames& known) {
  known.folders.clear();
}

std::string resolveDosPath(std::string_view dosPath, KnownNames* known) {
  if (dosPath.empty() || dosPath.find('\0') != std::string_view::npos) fail("Bad file name");
  std::string path(dosPath);
  std::replace(path.begin(), path.end(), '\\', '/');
  // The usual case: the name exists as written, and one lstat settles it.
  if (exists(path)) return path;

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
      if (exists(exact)) {
        resolved = exact;
      } else {
        std::vector<std::string> variants =
            known ? knownVariants(*known, resolved, component) : caseVariants(resolved, component);
        resolved = joinPath(resolved, variants.empty() ? component : variants.front());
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
      if (directory.empty()) fail("Path not found");
      resolved = joinPath(resolved, directory);
    }
    if (!lastComponent && !isDirectory(resolved)) fail("Path not found");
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

std::vector<std::string> matchingNames(const std::string& directory, std::string_view pattern) {
  std::vector<std::string> names;
  DIR* stream = opendir(directory.empty() ? "." : directory.c_str());
  if (!stream)
    fail(errno == ENOENT || errno == ENOTDIR ? "Path not found" : messageForErrno(errno));
  for (;;) {
    errno = 0;
    dirent* entry = readdir(stream);
    if (!entry) break;
    std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    if (matchesDosPattern(pattern, name)) names.emplace_back(name);
  }
  int error = errno;
  closedir(stream);
  if (error != 0) fail(messageForErrno(error));  // a directory read only in part
  std::sort(names.begin(), names.end(), listsBefore);
  return names;
}
