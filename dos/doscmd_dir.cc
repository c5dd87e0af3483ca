// DIR: the directory listing whose entry lines the update reads by column.
//
//   ....+....1....+....2....+....3....+...
//   CONSOLE  COM      845   3-17-87  12:00p
//
// Base name in columns 1-8, extension in 10-12, the size right-aligned to end in column 21
// (an 8-digit size fills 15-22), the month in 24-25, the year ending in column 31 and the
// time in 34-39. No line holds a comma: the reader splits fields there.
#include <dirent.h>
#include <errno.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <utility>

#include "base/dos_names.h"
#include "base/errno_messages.h"
#include "base/failure.h"
#include "base/own_files.h"
#include "base/text_rules.h"
#include "dos/doscmd.h"

namespace {

std::string padLeft(std::string text, size_t width) {
  if (text.size() < width) text.insert(0, width - text.size(), ' ');
  return text;
}

// The size as it fits 8 columns: bytes up to 99999999, beyond that whole kilobytes (then
// megabytes, gigabytes) rounded up, with the unit letter, so no figure is ever cut.
std::string sizeText(unsigned long long size) {
  if (size < 100000000ULL) return std::to_string(size);
  const char* units = "KMG";
  unsigned long long unit = 1024;
  for (int i = 0; i < 3; ++i, unit *= 1024) {
    unsigned long long whole = (size + unit - 1) / unit;
    if (whole < 10000000ULL || i == 2) return std::to_string(whole) + units[i];
  }
  return "";
}

// Columns 13 to 22: up to 7 characters end in column 21, 8 fill columns 15 to 22.
std::string sizeColumns(const std::string& text) {
  if (text.size() >= 8) return "  " + text;
  return padLeft(text, 9) + " ";
}

// Column 23 on: " m-dd-yy  hh:mmp", month and hour padded with a blank. The files of a
// folder often share their times, so the last time's text is kept.
struct DateColumns {
  time_t when = 0;
  bool known = false;
  char text[32] = {};

  std::string_view of(time_t moment) {
    if (known && moment == when) return {text, 17};
    struct tm local;
    localtime_r(&moment, &local);
    int hour = local.tm_hour % 12 == 0 ? 12 : local.tm_hour % 12;
    int year = (local.tm_year + 1900) % 100;
    when = moment;
    known = true;
    if (year < 0) {  // a time before the year 0: the figures as printf gives them
      snprintf(text, sizeof text, " %2d-%02d-%02d  %2d:%02d%c", local.tm_mon + 1, local.tm_mday,
               year, hour, local.tm_min, local.tm_hour < 12 ? 'a' : 'p');
      known = false;
      return text;
    }
    auto two = [&](int at, int value, char lead) {
      text[at] = value >= 10 ? static_cast<char>('0' + value / 10) : lead;
      text[at + 1] = static_cast<char>('0' + value % 10);
    };
    text[0] = ' ';
    two(1, local.tm_mon + 1, ' ');
    text[3] = '-';
    two(4, local.tm_mday, '0');
    text[6] = '-';
    two(7, year, '0');
    text[9] = ' ';
    text[10] = ' ';
    two(11, hour, ' ');
    text[13] = ':';
    two(14, local.tm_min, '0');
    text[16] = local.tm_hour < 12 ? 'a' : 'p';
    return {text, 17};
  }
};

// Appends one entry line: base and extension upper-cased and padded to 8 and 3, the size
// area, the date and time.
void appendEntryLine(std::string& entries, std::string_view base, std::string_view extension,
                     std::string_view sizeArea, std::string_view date) {
  auto padded = [&](std::string_view part, std::size_t width) {
    for (char c : part) entries += upperCaseLetter(c);
    if (part.size() < width) entries.append(width - part.size(), ' ');
  };
  padded(base, 8);
  entries += ' ';
  padded(extension, 3);
  entries += sizeArea;
  entries += date;
  entries += "\r\n";
}

// A path as the header shows it: no comma and no control byte (a CR, LF or end-of-file
// mark would break the listing into lines of its own).
std::string shownPath(std::string_view path) {
  std::string shown(path);
  for (char& c : shown) {
    unsigned char byte = static_cast<unsigned char>(c);
    if (c == ',') c = ';';
    if (byte < 32 || byte == 127) c = '?';
  }
  return shown;
}

std::string absolutePath(Doscmd& d, const std::string& path) {
  if (!d.workingFolder) {
    std::error_code failed;
    std::string working = std::filesystem::current_path(failed).string();
    d.workingFolder = failed ? "" : working;
  }
  // A relative path without a working folder stays as it is, only made plain.
  std::filesystem::path full = path;
  if (!full.is_absolute()) full = std::filesystem::path(*d.workingFolder) / path;
  std::string absolute = full.lexically_normal().string();
  if (absolute.empty()) absolute = path;
  while (absolute.size() > 1 && absolute.back() == '/') absolute.pop_back();
  return absolute;
}

std::string plural(size_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

std::string summaryLine(size_t files, unsigned long long freeBytes) {
  return padLeft(std::to_string(files), 9) + " File(s)" + padLeft(std::to_string(freeBytes), 15) +
         " bytes free\r\n";
}

const char* volumeLine = " Volume in drive C has no label\r\n";

using FileIdentity = std::pair<dev_t, ino_t>;

// The update's own files among the entries of its working folder: the work files by their
// names, and the files its dialogue named, by name and by what they are (a name given with
// a path may still lead into this folder).
struct OwnFiles {
  std::vector<std::string> names;  // the dialogue's names without a directory part
  std::vector<FileIdentity> files;

  bool holds(const std::string& dosName, const struct stat& entry) const {
    if (isUpdateWorkFile(dosName)) return true;
    for (const std::string& name : names)
      if (sameIgnoringCase(name, dosName)) return true;
    for (const FileIdentity& file : files)
      if (file == FileIdentity{entry.st_dev, entry.st_ino}) return true;
    return false;
  }
};

OwnFiles ownFiles() {
  OwnFiles own;
  const char* value = getenv(ownFilesVariable);
  for (const std::string& name : ownFileNames(value ? value : "")) {
    if (name.find_first_of("/\\") == std::string::npos) own.names.push_back(name);
    // A name on a path that is not there names nothing here; one that cannot be looked at
    // may be a file of this folder, which the listing would show as the library's.
    std::string path;
    try {
      path = resolveDosPath(name);
    } catch (const Failure& failure) {
      if (isNotThere(failure)) continue;
      throw Failure{failure.message, name, failure.kind};
    }
    struct stat info;
    if (stat(path.c_str(), &info) == 0) {
      if (S_ISREG(info.st_mode)) own.files.emplace_back(info.st_dev, info.st_ino);
    } else if (errno != ENOENT && errno != ENOTDIR && errno != ELOOP) {
      throw failureForErrno(errno, name);
    }
  }
  return own;
}

// Whether the listed folder is the one the update works in. Not knowing would list the
// update's own files as the library's, so a working folder that cannot be looked at fails.
// The interpreter never changes folder, so the working folder is looked at once.
bool isWorkingFolder(Doscmd& d, const struct stat& directory) {
  if (!d.workingFolderIdentity) {
    struct stat working;
    if (stat(".", &working) != 0) throw failureForErrno(errno, ".");
    d.workingFolderIdentity = {working.st_dev, working.st_ino};
  }
  return d.workingFolderIdentity->first == directory.st_dev &&
         d.workingFolderIdentity->second == directory.st_ino;
}

// The folder a listing reads, open once for its names and for a look at each entry, so
// that no path is walked again for every file; closed on every way out.
struct ListedFolder {
  DIR* stream = nullptr;
  std::string path;
  ListedFolder(DIR* opened, std::string folderPath) : stream(opened), path(std::move(folderPath)) {}
  ListedFolder(const ListedFolder&) = delete;
  ListedFolder& operator=(const ListedFolder&) = delete;
  ~ListedFolder() {
    if (stream) closedir(stream);
  }
  // stat of an entry (or of ".."), through the open folder when there is one.
  int look(const std::string& name, struct stat& info) const {
    if (stream) return fstatat(dirfd(stream), name.c_str(), &info, 0);
    return stat((path + "/" + name).c_str(), &info);
  }
};

// A listing that cannot be made still has only lines the reader drops.
std::string refusedListing(std::string_view given, const char* why) {
  return std::string(volumeLine) + " Directory of " + shownPath(given) + ": " + why + "\r\n\r\n" +
         summaryLine(0, 0);
}

}  // namespace

void runDir(Doscmd& d, const std::vector<std::string>& arguments, Output& out) {
  std::string given;
  for (const std::string& argument : arguments) given += (given.empty() ? "" : " ") + argument;
  if (arguments.size() > 1) {
    writeOutput(out, refusedListing(given, "too many parameters"));
    return stopCommand(d, "Illegal function call", "");
  }
  std::string directory = ".";
  // A path that names an existing folder exactly as written is that folder, before any DOS
  // reading of it: a folder made on Linux may hold a "\" or letters in any case. Opening it
  // settles at once what resolving its name would have looked at first. One that cannot be
  // looked at (too long, no permission on the way) is no missing folder.
  DIR* openedAsWritten = nullptr;
  if (!given.empty() && given.find('\0') == std::string::npos) {
    openedAsWritten = opendir(given.c_str());
    if (openedAsWritten) {
      directory = given;
    } else if (errno != ENOENT && errno != ENOTDIR) {
      writeOutput(out, refusedListing(given, "cannot be read"));
      return stopCommand(d, messageForErrno(errno), given);
    }
  }
  if (!given.empty() && !openedAsWritten) {
    try {
      directory = resolveDosPath(given);
    } catch (const Failure& failure) {
      // A folder on the way that cannot be searched or read is no missing folder: its
      // files would all be taken as gone.
      if (!isNotThere(failure)) {
        writeOutput(out, refusedListing(given, "cannot be read"));
        return stopCommand(d, failure.message, given);
      }
      return writeOutput(out, refusedListing(given, "not found"));
    }
  }
  // A directory that is not there is an ordinary result: an empty listing that says so.
  // One that is there but cannot be read is a failure, for its files would all look gone.
  // The usual folder opens at once; any miss is looked into by name, which tells why.
  ListedFolder folder{openedAsWritten ? openedAsWritten : opendir(directory.c_str()), directory};
  struct stat info;
  if (folder.stream && fstat(dirfd(folder.stream), &info) != 0) {
    closedir(folder.stream);
    folder.stream = nullptr;
  }
  if (!folder.stream) {
    if (stat(directory.c_str(), &info) != 0) {
      if (errno == ENOENT || errno == ENOTDIR)
        return writeOutput(out, refusedListing(given, "not found"));
      return failCommand(d, out, messageForErrno(errno), given);
    }
    if (!S_ISDIR(info.st_mode)) return writeOutput(out, refusedListing(given, "not a directory"));
  }
  std::vector<std::string> names;
  try {
    names = folder.stream ? matchingNamesIn(folder.stream, directory, "*.*")
                          : matchingNames(directory, "*.*");
  } catch (const Failure& failure) {
    writeOutput(out, refusedListing(given, "cannot be read"));
    return stopCommand(d, failure.message, given);
  }

  // The update runs its listings in its working folder; when that is one of the library's
  // directories too, its own files are there among the library's.
  std::optional<OwnFiles> own;
  try {
    if (isWorkingFolder(d, info)) own = ownFiles();
  } catch (const Failure& failure) {
    writeOutput(out, refusedListing(given, "cannot be read"));
    return stopCommand(d, failure.message, failure.file);
  }

  std::string entries;
  time_t directoryTime = info.st_mtime;
  dev_t directoryDevice = info.st_dev;
  time_t parentTime = folder.look("..", info) == 0 ? info.st_mtime : directoryTime;
  const std::string dirColumns = "  <DIR>   ";
  DateColumns dates;
  entries.reserve((names.size() + 2) * 41);
  appendEntryLine(entries, ".", "", dirColumns, dates.of(directoryTime));
  appendEntryLine(entries, "..", "", dirColumns, dates.of(parentTime));
  size_t shown = 0, notShort = 0, other = 0, owned = 0;
  for (const std::string& name : names) {
    // A name without a DOS name (a character code page 437 lacks) is as far from 8.3 as a
    // long one.
    std::optional<std::string> dosName = dosNameOf(name);
    if (!dosName || !isShortDosName(*dosName)) {
      ++notShort;
      continue;
    }
    struct stat entry;
    if (folder.look(name, entry) != 0) {
      // A dangling link, or a file gone since the directory was read: nothing to fetch. Any
      // other refusal hides a file that is there.
      if (errno != ENOENT && errno != ELOOP)
        return failCommand(d, out, messageForErrno(errno), directory + "/" + name);
      ++other;
      continue;
    }
    if (!(S_ISREG(entry.st_mode) || S_ISDIR(entry.st_mode))) {
      ++other;  // a device, a socket: nothing a downloader can fetch
      continue;
    }
    if (own && S_ISREG(entry.st_mode) && own->holds(*dosName, entry)) {
      ++owned;
      continue;
    }
    size_t dot = dosName->find('.');
    std::string_view base = std::string_view(*dosName).substr(0, dot);
    std::string_view extension =
        dot == std::string::npos ? std::string_view() : std::string_view(*dosName).substr(dot + 1);
    std::string size = S_ISDIR(entry.st_mode)
                           ? dirColumns
                           : sizeColumns(sizeText(static_cast<unsigned long long>(entry.st_size)));
    appendEntryLine(entries, base, extension, size, dates.of(entry.st_mtime));
    ++shown;
  }

  std::string header = " Directory of " + shownPath(dosFormOf(absolutePath(d, directory)));
  if (notShort > 0)
    header += "  (" + plural(notShort, "name", "names") + " not in 8.3 form left out)";
  if (other > 0)
    header += "  (" + plural(other, "entry", "entries") + " neither file nor directory left out)";
  if (owned > 0) header += "  (" + std::to_string(owned) + " of the update's own files left out)";
  auto [freeSpace, firstOnDevice] = d.freeBytesByDevice.try_emplace(directoryDevice, 0);
  struct statvfs volume;
  if (firstOnDevice && (folder.stream ? fstatvfs(dirfd(folder.stream), &volume)
                                      : statvfs(directory.c_str(), &volume)) == 0)
    freeSpace->second = static_cast<unsigned long long>(volume.f_bavail) * volume.f_frsize;
  unsigned long long freeBytes = freeSpace->second;
  writeOutput(
      out, std::string(volumeLine) + header + "\r\n\r\n" + entries + summaryLine(shown, freeBytes));
}
