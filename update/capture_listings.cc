#include "update/capture_listings.h"

#include <cstdio>

#include "shell/command.h"
#include "shell/console.h"
#include "shell/files.h"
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

}  // namespace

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

  openFile(p, p.settings.directoryListFileName, FileMode::reading, directoryListChannel);
  openFile(p, listingBatchFile, FileMode::appending, batchChannel);
  int directoryNumber = 0;
  while (!atEnd(p, directoryListChannel)) {
    checkBreak(p);
    ++directoryNumber;
    std::string path = readField(p, directoryListChannel);
    // A line break (only a quoted field can hold one) cannot stand inside one batch line,
    // and no directory a listing could show has one: such a path is left out.
    if (path.find('\n') != std::string::npos) continue;
    writeLine(p, batchChannel,
              "dir " + listingOperand(path) + ">" + pieceName(directoryNumber) + ".d34");
  }
  writeLine(
      p, batchChannel,
      std::string("copy ") + piecePattern + " " + joinedListingFile + ">" + commandOutputFile);
  writeLine(p, batchChannel, deleteCommand(piecePattern));
  closeAll(p);

  runCommand(p, std::string("command /c ") + listingBatchFile + ">" + commandOutputFile);
  runCommand(p, deleteCommand(listingBatchFile));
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

  openFile(p, joinedListingFile, FileMode::reading, joinedListingChannel);
  openFile(p, diskListingFile, FileMode::appending, filteredListingChannel);
  while (!atEnd(p, joinedListingChannel)) {
    checkBreak(p);
    std::string line = readField(p, joinedListingChannel);
    if (isDirectoryEntryLine(line))
      writeLine(p, filteredListingChannel, line);
    else
      noteMissingFolder(p, line);
  }
  closeAll(p);

  // Only exactly 2 ("over 512") sorts; a fraction below it keeps the listing order.
  if (p.settings.memoryType == 2) {
    runCommand(p, deleteCommand(joinedListingFile));
    sortListing(p, diskListingFile, diskListingSortFile);
  }
  clearScreen(p);
}
