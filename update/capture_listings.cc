#include "update/capture_listings.h"

#include <dirent.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/cp437.h"
#include "base/dos_names.h"
#include "base/errno_messages.h"
#include "base/failure.h"
#include "base/posix_io.h"
#include "base/scope_exit.h"
#include "base/shown_name.h"
#include "shell/command.h"
#include "shell/console.h"
#include "shell/directory_list.h"
#include "shell/files.h"
#include "update/left_out.h"
#include "update/listing_line.h"
#include "update/work_files.h"

namespace {

constexpr int directoryListChannel = updateChannel::directoryList;
constexpr int batchChannel = updateChannel::listingBatch;
constexpr int joinedListingChannel = updateChannel::joinedListing;
constexpr int filteredListingChannel = updateChannel::diskListing;

// Directories 1 to 25 get the letters B to Z. Later ones get "Z" and a seven-digit
// number: a blank sorts before a digit in the padded 8.3 name order, so Z0000026.d34
// comes after Z.d34 and the joined listing keeps the order of the directory list.
std::string pieceName(int directoryNumber) {
  if (directoryNumber <= 25) return std::string(1, char('A' + directoryNumber));
  char digits[16];
  std::snprintf(digits, sizeof digits, "Z%07d", directoryNumber);
  return digits;
}

// The path as the listing command's only operand. A path holding a character the
// interpreter would take as redirection, a pipe, a further command or a quote, or a blank
// that would split it, goes in double quotes, with a quote inside doubled.
std::string listingOperand(std::string_view path) {
  if (path.find_first_of("><|&\" \t\r") == std::string_view::npos) return std::string(path);
  std::string quoted = "\"";
  for (char c : path) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

// A listing that says its directory is not there: an unmounted disk makes every file on it
// "not found", so an unattended run warns about it.
void noteMissingFolder(Program& p, const std::string& line) {
  const std::string header = "Directory of ";
  for (const char* why : {": not found", ": not a directory"}) {
    std::string_view tail(why);
    if (line.size() > header.size() + tail.size() && line.compare(0, header.size(), header) == 0 &&
        line.compare(line.size() - tail.size(), tail.size(), tail) == 0) {
      p.settings.counts.missingFolders.push_back(
          line.substr(header.size(), line.size() - header.size() - tail.size()));
      return;
    }
  }
}

constexpr std::size_t examplesShown = 3;

// The folder a "Directory of" line names, and the counts it gives of what was left out.
struct ListingHeader {
  std::string folder;
  long leftOutNames = 0;
  long leftOutOthers = 0;
};

std::optional<ListingHeader> listingHeader(const std::string& line) {
  const std::string_view header = "Directory of ";
  if (line.compare(0, header.size(), header) != 0) return std::nullopt;
  ListingHeader result;
  std::string rest = line.substr(header.size());
  // The counts stand behind the folder, each "  (N ... left out)".
  for (;;) {
    std::size_t open = rest.rfind("  (");
    if (open == std::string::npos || rest.size() < 10 ||
        rest.compare(rest.size() - 10, 10, " left out)") != 0)
      break;
    std::string count = rest.substr(open + 3);
    long number = std::strtol(count.c_str(), nullptr, 10);
    if (count.find("not in 8.3 form") != std::string::npos) result.leftOutNames += number;
    if (count.find("neither file nor directory") != std::string::npos)
      result.leftOutOthers += number;
    rest.erase(open);
  }
  result.folder = rest;
  return result;
}

// A name on disk as a warning shows it: a control character could steer the terminal.
std::string shownDiskName(std::string_view name) {
  return shownName(name);
}

// A listed name in code page 437, as a warning shows it.
std::string shownListedName(std::string_view name) {
  return cp437ToUtf8(name);
}

std::uint64_t nameHash(std::string_view name) {
  return std::hash<std::string_view>{}(name);
}

// The second look at the joined listing, only when a name was listed twice: the first few
// names in more than one folder, with every folder that holds them, and the first few one
// folder holds in two letter cases, with that folder.
void noteSharedNameExamples(Program& p, const std::unordered_set<std::uint64_t>& shared,
                            const std::unordered_set<std::uint64_t>& twins) {
  std::vector<std::string> names;
  std::unordered_map<std::string, std::vector<std::string>> folders;
  openFile(p, joinedListingFile, FileMode::reading, joinedListingChannel);
  std::string folder;
  while (!atEnd(p, joinedListingChannel)) {
    checkBreak(p);
    std::string line = readField(p, joinedListingChannel);
    if (std::optional<ListingHeader> header = listingHeader(line)) {
      folder = header->folder;
    } else if (isDirectoryEntryLine(line) && !isFolderLine(line)) {
      std::string name = listingEntryName(line);
      std::uint64_t hash = nameHash(name);
      if (!shared.count(hash) && !twins.count(hash)) continue;
      auto known = folders.find(name);
      if (known == folders.end()) {
        if (names.size() >= 2 * examplesShown) continue;
        names.push_back(name);
        known = folders.emplace(name, std::vector<std::string>()).first;
      }
      known->second.push_back(folder);
    }
  }
  closeFile(p, joinedListingChannel);
  UpdateCounts& counts = p.settings.counts;
  for (const std::string& name : names) {
    std::vector<std::string> distinct;
    std::string twice;
    for (const std::string& held : folders[name]) {
      if (std::find(distinct.begin(), distinct.end(), held) == distinct.end())
        distinct.push_back(held);
      else if (twice.empty())
        twice = held;
    }
    if (distinct.size() > 1 && counts.sharedNameExamples.size() < examplesShown) {
      std::string text = shownListedName(name) + " in ";
      for (std::size_t i = 0; i < distinct.size() && i < examplesShown; ++i)
        text += (i ? ", " : "") + shownFolder(distinct[i]);
      if (distinct.size() > examplesShown)
        text += ", ... (" + std::to_string(distinct.size()) + " folders)";
      counts.sharedNameExamples.push_back(text);
    }
    if (!twice.empty() && counts.caseTwinExamples.size() < examplesShown)
      counts.caseTwinExamples.push_back(shownListedName(name) + " in " + shownFolder(twice));
  }
}

}  // namespace

std::string shownFolder(std::string_view folder) {
  // A folder as the file system names it is UTF-8 (or bytes that are not, which are no DOS
  // text either); a folder in code page 437 is not valid UTF-8 once it holds a byte from
  // 128 up, and is shown as its characters.
  bool utf8 = true;
  for (std::size_t at = 0; at < folder.size() && utf8;)
    if (static_cast<unsigned char>(folder[at]) < 0x80)
      ++at;
    else
      utf8 = decodeUtf8(folder, at).has_value();
  return utf8 ? shownDiskName(folder) : cp437ToUtf8(folder);
}

long countListedFolders(Program& p, std::string_view listName) {
  std::string bytes;
  openFile(p, listName, FileMode::reading, directoryListChannel);
  ScopeExit closing([&] { closeFile(p, directoryListChannel); });
  if (int error = readToEnd(p.channels[directoryListChannel].fd, bytes); error != 0)
    throw failureForErrno(error, std::string(listName));
  return static_cast<long>(splitDirectoryList(bytes).folders.size());
}

std::string noFolderMessage(std::string_view listName) {
  return std::string(listName) + " names no folder";
}

void captureListings(Program& p) {
  p.step = "while listing the directories";
  runCommand(p, deleteCommand(piecePattern));
  clearScreen(p);
  runCommand(p, deleteCommand(listingBatchFile));
  clearScreen(p);

  clearScreen(p);
  locate(p, 11, 1);
  setColor(p, 5);
  printText(p, "           ( Searching Directories )", true);

  const ListedFolders list = readListedFolders(p, updateChannel::directoryList);
  p.settings.counts.blankListLines = list.blankLines;
  p.settings.counts.repeatedFolders = list.repeated;
  openFile(p, listingBatchFile, FileMode::appending, batchChannel);
  int directoryNumber = 0;
  // A batch ends at a Ctrl-Z: a folder whose name holds one is listed by a command of its
  // own, before the batch, into the piece its place in the list gives it.
  std::vector<std::string> ownCommands;
  for (const std::string& path : list.folders) {
    checkBreak(p);
    ++directoryNumber;
    std::string command = "dir " + listingOperand(path) + ">" + pieceName(directoryNumber) + ".d34";
    if (path.find('\x1a') != std::string::npos)
      ownCommands.push_back(command);
    else
      writeLine(p, batchChannel, command);
  }
  writeLine(
      p, batchChannel,
      std::string("copy ") + piecePattern + " " + joinedListingFile + ">" + commandOutputFile);
  writeLine(p, batchChannel, deleteCommand(piecePattern));
  closeAll(p);

  for (const std::string& command : ownCommands) runCommand(p, command);
  runCommand(p, std::string("command /c ") + listingBatchFile + ">" + commandOutputFile);
  runCommand(p, deleteCommand(listingBatchFile));
  // Without a listing there is no joined listing either: the next step would only find a
  // work file missing, where the list is what the keeper must mend.
  if (list.folders.empty()) fail(noFolderMessage(p.settings.directoryListFileName));
}

void sortListing(Program& p, const char* listingFile, const char* sortFile) {
  runCommand(p, std::string("rename ") + listingFile + " " + sortFile + ">" + commandOutputFile);
  runCommand(p, std::string("type ") + sortFile + "|sort>" + listingFile);
  runCommand(p, deleteCommand(sortFile));
}

void filterListings(Program& p) {
  p.step = "while sorting the directory listings";
  clearScreen(p);
  locate(p, 11, 1);
  setColor(p, 6);
  printText(p, "          ( Sorting Directories )");

  UpdateCounts& counts = p.settings.counts;
  // A hash of each file's name and the number of its folder, to find names listed twice.
  std::vector<std::pair<std::uint64_t, std::uint32_t>> names;
  std::uint32_t folderNumber = 0;
  // The listing says how much it left out of each folder; the folder itself says what.
  std::optional<std::vector<std::string>> listed;  // read when a folder is to be looked at
  LeftOutScan leftOut;
  openFile(p, joinedListingFile, FileMode::reading, joinedListingChannel);
  openFile(p, diskListingFile, FileMode::appending, filteredListingChannel);
  while (!atEnd(p, joinedListingChannel)) {
    checkBreak(p);
    std::string line = readField(p, joinedListingChannel);
    if (isDirectoryEntryLine(line)) {
      writeLine(p, filteredListingChannel, line);
      if (!isFolderLine(line)) names.emplace_back(nameHash(listingEntryName(line)), folderNumber);
    } else if (std::optional<ListingHeader> header = listingHeader(line)) {
      ++folderNumber;
      noteMissingFolder(p, line);
      if (header->leftOutNames > 0 || header->leftOutOthers > 0) {
        if (!listed) {
          listed = readListedFolders(p, updateChannel::directoryList).folders;
          startLeftOutScan(p, leftOut);
        }
        if (folderNumber <= listed->size()) scanLeftOut(p, leftOut, (*listed)[folderNumber - 1]);
      }
    }
  }
  closeAll(p);
  if (!p.settings.leftOutFile.empty()) finishLeftOutScan(leftOut, p.settings.leftOutFile);

  // A name in two folders is one the catalogue cannot tell apart by folder; a name twice in
  // one folder is one name in two letter cases there (ONE.ZIP and one.zip).
  std::sort(names.begin(), names.end());
  std::unordered_set<std::uint64_t> shared, twins;
  for (std::size_t i = 1; i < names.size(); ++i) {
    if (names[i].first != names[i - 1].first) continue;
    (names[i].second == names[i - 1].second ? twins : shared).insert(names[i].first);
  }
  std::vector<std::pair<std::uint64_t, std::uint32_t>>().swap(names);
  counts.sharedNames = static_cast<long>(shared.size());
  counts.caseTwins = static_cast<long>(twins.size());
  if (!shared.empty() || !twins.empty()) noteSharedNameExamples(p, shared, twins);

  // Only exactly 2 ("over 512") sorts; a fraction below it keeps the listing order.
  if (p.settings.memoryType == 2) {
    runCommand(p, deleteCommand(joinedListingFile));
    sortListing(p, diskListingFile, diskListingSortFile);
  }
  clearScreen(p);
}
