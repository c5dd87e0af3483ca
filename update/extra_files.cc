#include "update/extra_files.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/dos_names.h"
#include "base/errno_messages.h"
#include "base/failure.h"
#include "base/master_record.h"
#include "base/own_files.h"
#include "base/scope_exit.h"
#include "base/text_rules.h"
#include "shell/command.h"
#include "shell/console.h"
#include "shell/directory_list.h"
#include "shell/files.h"
#include "update/archive_description.h"
#include "update/bucket_lookup.h"
#include "update/capture_listings.h"
#include "update/copy_pairing.h"
#include "update/describe_from_archive.h"
#include "update/index_buckets.h"
#include "update/listing_line.h"
#include "update/work_files.h"

namespace {

constexpr int listingChannel = updateChannel::searchListing;
constexpr int masterChannel = updateChannel::nameListMaster;
constexpr int nameListChannel = updateChannel::nameList;
constexpr int newFileChannel = updateChannel::addedLine;
constexpr int bucketChannel = updateChannel::bucket;

using FileIdentity = std::pair<dev_t, ino_t>;

// A listed folder as the finder reads it.
struct ListedFolder {
  std::string path;  // the Linux path; "" for a folder that is not there
  bool isWorkingFolder = false;
};

// Where an added line's file is. The disk listing has lost the folder each of its lines came
// from, so the name is found again in the folders of the directory list, read as the listing
// capture reads them: the listing's first line of a name is the first file of that name in
// list order, its second line the second, and so on. A folder's names are read once, when a
// name not found so far needs them, so the whole search reads each folder at most once.
struct AddedFileFinder {
  bool listRead = false;
  std::vector<std::optional<std::string>> given;  // the list's paths; none for one left out
  std::vector<ListedFolder> folders;              // the folders read so far, in list order
  // By listed name ("GAMES4.ZIP", "README."), every folder read so far that holds it, with
  // the disk name, in listing order.
  std::unordered_map<std::string, std::vector<std::pair<std::uint32_t, std::string>>> places;
  // The dialogue's files, which a listing of the working folder leaves out.
  std::vector<std::string> ownNames;
  std::vector<FileIdentity> ownFiles;
};

// Only a folder or file that is not there holds nothing (isNotThere). One that cannot be
// looked at (no permission, a read error) may hold the name, and passing it over would
// describe the line from another folder's file: that is the search's failure, naming it.
[[noreturn]] void failLooking(int error, const std::string& path) {
  throw failureForErrno(error, path);
}

bool isNotThere(int error) {
  return error == ENOENT || error == ENOTDIR || error == ELOOP;
}

// A DOS name as a listing line gives it back: base, ".", extension, upper-cased.
std::string listedName(std::string_view dosName) {
  std::size_t dot = dosName.find('.');
  if (dot == std::string_view::npos) return upperCase(dosName) + ".";
  return upperCase(dosName.substr(0, dot)) + "." + upperCase(dosName.substr(dot + 1));
}

// The folders listed, as the listing capture reads them.
void readDirectoryList(Program& p, AddedFileFinder& finder) {
  finder.listRead = true;
  for (std::string& path : readListedFolders(p, updateChannel::directoryList).folders)
    finder.given.emplace_back(std::move(path));
  for (const std::string& name :
       {p.settings.masterFileName, p.settings.directoryListFileName, p.settings.newFileName}) {
    if (name.find_first_of("/\\") == std::string::npos) finder.ownNames.push_back(name);
    // A name on a path that is not there names nothing here; one that cannot be looked at
    // may be a file of a listed folder, which the search would take for the library's.
    std::string path;
    try {
      path = resolveDosPath(name);
    } catch (const Failure& failure) {
      if (isNotThere(failure)) continue;
      throw Failure{failure.message, failure.file.empty() ? name : failure.file, failure.kind};
    }
    struct stat info;
    if (stat(path.c_str(), &info) == 0) {
      if (S_ISREG(info.st_mode)) finder.ownFiles.emplace_back(info.st_dev, info.st_ino);
    } else if (!isNotThere(errno)) {
      failLooking(errno, name);
    }
  }
}

// The names of a listed folder, or nothing for one that is not there (or is no folder).
std::optional<std::vector<std::string>> listedFolderNames(const std::string& given,
                                                          std::string& path, struct stat& info) {
  path = listedFolderPath(given);
  if (path.empty()) return std::nullopt;
  if (stat(path.c_str(), &info) != 0) {
    if (isNotThere(errno)) return std::nullopt;
    failLooking(errno, path);
  }
  if (!S_ISDIR(info.st_mode)) return std::nullopt;
  try {
    return matchingNames(path, "*.*");
  } catch (const Failure& failure) {
    if (isNotThere(failure)) return std::nullopt;  // gone since it was looked at
    throw;
  }
}

// Reads the next folder of the list: its path found as the listing command finds it, its
// names noted under their listed names. A folder that is not there holds nothing (the
// listing has said so already); one that cannot be read is the search's failure.
void readNextFolder(Program& p, AddedFileFinder& finder) {
  checkBreak(p);
  auto index = static_cast<std::uint32_t>(finder.folders.size());
  ListedFolder folder;
  std::vector<std::string> names;
  if (const std::optional<std::string>& given = finder.given[index]) {
    std::string path;
    struct stat info;
    if (std::optional<std::vector<std::string>> listed = listedFolderNames(*given, path, info)) {
      names = std::move(*listed);
      folder.path = path;
      // Not knowing would take the update's own files for the library's.
      struct stat working;
      if (stat(".", &working) != 0) failLooking(errno, ".");
      folder.isWorkingFolder = working.st_dev == info.st_dev && working.st_ino == info.st_ino;
    }
  }
  finder.folders.push_back(folder);
  for (std::string& name : names) {
    std::optional<std::string> dosName = dosNameOf(name);
    if (dosName && isShortDosName(*dosName))
      finder.places[listedName(*dosName)].emplace_back(index, std::move(name));
  }
}

// The file as the listing showed it: a file or a folder (a dangling link or a device it left
// out), and in the working folder not one of the update's own files.
bool wasListed(const AddedFileFinder& finder, const ListedFolder& folder,
               const std::string& diskName, struct stat& info) {
  std::string path = folder.path + "/" + diskName;
  if (stat(path.c_str(), &info) != 0) {
    // A dangling link, or a file gone since: the listing left it out too.
    if (errno == ENOENT || errno == ELOOP) return false;
    failLooking(errno, path);
  }
  if (S_ISDIR(info.st_mode)) return true;
  if (!S_ISREG(info.st_mode)) return false;
  if (!folder.isWorkingFolder) return true;
  std::string dosName = dosFormOf(diskName);
  if (isUpdateWorkFile(dosName)) return false;
  for (const std::string& name : finder.ownNames)
    if (sameIgnoringCase(name, dosName)) return false;
  for (const FileIdentity& file : finder.ownFiles)
    if (file == FileIdentity{info.st_dev, info.st_ino}) return false;
  return true;
}

// The Linux path of the added line's file, or nothing when no listed folder holds it: the
// file the listing showed as its occurrence'th line of the name (from 0).
std::optional<std::string> findAddedFile(Program& p, AddedFileFinder& finder,
                                         const std::string& key, long occurrence) {
  if (!finder.listRead) readDirectoryList(p, finder);
  std::string name = key.substr(0, key.find_last_not_of(' ') + 1);
  long shown = 0;  // the places looked at so far that the listing showed
  for (std::size_t at = 0;; ++at) {
    auto place = finder.places.find(name);
    while ((place == finder.places.end() || place->second.size() <= at) &&
           finder.folders.size() < finder.given.size()) {
      readNextFolder(p, finder);
      place = finder.places.find(name);
    }
    if (place == finder.places.end() || place->second.size() <= at) return std::nullopt;
    // Seldom: a name the listing left out (one of the update's own files, a dangling link).
    struct stat info;
    const auto& [folder, diskName] = place->second[at];
    if (!wasListed(finder, finder.folders[folder], diskName, info)) continue;
    if (shown++ == occurrence) return finder.folders[folder].path + "/" + diskName;
  }
}

}  // namespace

struct ListedFileFinder {
  AddedFileFinder added;
};

std::shared_ptr<ListedFileFinder> newListedFileFinder() {
  return std::make_shared<ListedFileFinder>();
}

std::optional<std::string> findListedFile(Program& p, ListedFileFinder& finder,
                                          const std::string& key, long occurrence) {
  return findAddedFile(p, finder.added, key, occurrence);
}

namespace {

// The lines of a listed file the master lacks: with the description and text lines its
// archive gives when that is asked for and there is one (the text lines above the entry),
// else the added line with the placeholder.
std::vector<std::string> addedLines(Program& p, ArchiveDescriber& describer, const std::string& key,
                                    long occurrence, const std::string& sizeText,
                                    const std::string& today) {
  float column = p.settings.categoryOffset + 1;
  if (p.settings.describeAddedFiles) {
    if (std::optional<ArchiveText> text = describeListedFile(p, describer, key, occurrence)) {
      std::vector<std::string> lines = linesAboveEntry(*text);
      lines.push_back(makeDescribedAddedLine(key, sizeText, today, column, p.settings.categoryCode,
                                             text->description));
      return lines;
    }
  }
  return {makeAddedLine(key, sizeText, today, column, p.settings.categoryCode)};
}

}  // namespace

void writeNameList(Program& p) {
  p.step = "while listing the names of the master directory";
  runCommand(p, deleteCommand(nameListFile));
  clearScreen(p);
  locate(p, 10, 1);
  setColor(p, 11);
  printText(p, "          (Searching Hard Drive)");
  openFile(p, p.settings.masterFileName, FileMode::reading, masterChannel);
  openFile(p, nameListFile, FileMode::appending, nameListChannel);
  while (!atEnd(p, masterChannel)) {
    checkBreak(p);
    std::string line = readLine(p, masterChannel);
    // Upper-cased as the listing shows names, so that a catalogued "chess.zip" is the file
    // CHESS.ZIP and not an extra one.
    if (!isDescriptionLine(line))
      writeLine(p, nameListChannel, upperCase(nameField(MasterRecord{line})));
  }
  closeAll(p);
  if (p.settings.memoryType == 2) {
    sortListing(p, nameListFile, nameListSortFile);
  }
}

void searchExtraFiles(Program& p) {
  writeNameList(p);
  clearScreen(p);
  p.settings.listingFileName = nameListFile;
  buildIndexBuckets(p);
  p.step = "while searching the hard drive for extra files";
  p.progressCounter = ProgressCounter::listingLines;
  ScopeExit counted([&] { p.progressCounter = ProgressCounter::none; });
  closeAll(p);
  clearScreen(p);
  holdProgressRows(p);
  ScopeExit showing([&] { showHeldRows(p); });
  // Copies of one name are paired as the merge paired them: a copy no entry took is added.
  const CopyPairing pairing = pairCopies(p);
  long listingNumber = 0;
  std::unordered_map<std::string, long> occurrences;  // by key, the lines of it so far
  BucketCache cache;                                  // the buckets this search has read
  ArchiveDescriber describer;
  ScopeExit ending([&] { endSandbox(describer.sandbox); });
  openFile(p, diskListingFile, FileMode::reading, listingChannel);
  for (;;) {
    checkBreak(p);
    closeFile(p, bucketChannel);
    if (atEnd(p, listingChannel)) return;
    std::string line = readField(p, listingChannel);
    ++p.settings.counts.listingLines;
    const long number = listingNumber++;
    // A folder is no downloadable file: the search adds no line for a subdirectory (an entry
    // the catalogue has for one is still found by the merge).
    if (isFolderLine(line)) continue;
    std::string key = nameKey(listingEntryName(line));
    std::string sizeText = padSize(listingSizeText(line));
    std::string today = shortDate(todayText(p));
    std::string bucket = bucketFileName(p, key);
    BucketLookup lookup = lookUpKey(p, cache, bucket, key, BucketRecordKind::nameOnly, true);
    if (lookup.recordRead)
      showLookupRows(p, "                  Sorting through files on Hard Drive", key, bucket);
    if (auto paired = pairing.files.find(number); paired != pairing.files.end()) {
      lookup.found = paired->second;
      if (!lookup.found) closeFile(p, bucketChannel);  // as a scan that found nothing
    }
    // Which line of its name this is, for the description of its own archive.
    long occurrence = p.settings.describeAddedFiles ? occurrences[key]++ : 0;
    if (lookup.found) {
      closeFile(p, bucketChannel);
      continue;
    }
    showHighlighted(p, 14, 12, "Last file added to list:   ", key);
    std::vector<std::string> added = addedLines(p, describer, key, occurrence, sizeText, today);
    openFile(p, p.settings.newFileName, FileMode::appending, newFileChannel);
    for (const std::string& addedLine : added) writeLine(p, newFileChannel, addedLine);
    closeFile(p, newFileChannel);
    ++p.settings.counts.added;
  }
}
