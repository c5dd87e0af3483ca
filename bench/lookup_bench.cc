// The merge and the extra-file search, run in-process on a copy of a library, against a
// literal version of both that opens and scans the bucket for every lookup and draws the
// progress rows for every record read. Prints both times and checks that both versions
// write the same bytes and leave the same screen.
//
//   lookup_bench LIBRARY INDEX MEMORY DOSCMD
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "base/failure.h"
#include "base/master_record.h"
#include "shell/console.h"
#include "shell/files.h"
#include "shell/program.h"
#include "update/capture_listings.h"
#include "update/extra_files.h"
#include "update/index_buckets.h"
#include "update/listing_line.h"
#include "update/merge_master.h"

namespace {

// Reads a monotonic clock, so only the difference between two calls means anything and a change of
// the system time cannot disturb it.
double seconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// Number 1 is the master directory, 2 the bucket of the current entry and 3 the new master. Each
// entry takes its size from its bucket and the rest of its line from the master.
void literalMerge(Program& p) {
  closeAll(p);
  clearScreen(p);
  openFile(p, p.settings.masterFileName, FileMode::reading, 1);
  for (;;) {
    // A match leaves the bucket open, so number 2 is freed here before the next record needs it.
    closeFile(p, 2);
    if (atEnd(p, 1)) return;
    std::string line = readLine(p, 1);
    std::string output;
    // Description lines need no lookup and go to the new file unchanged.
    if (isDescriptionLine(line)) {
      output = line;
    } else {
      std::string key = nameField(MasterRecord{line});
      std::string bucket = bucketFileName(p, key);
      bool found = false;
      // A failure to open or read the bucket ends the lookup with found still false, so the entry
      // is treated like one that is not in its bucket.
      try {
        openFile(p, bucket, FileMode::reading, 2);
        for (;;) {
          if (atEnd(p, 2)) {
            closeFile(p, 2);
            break;
          }
          // Bucket records are name and size pairs. Both fields are read before the comparison, or
          // the next pass would take a size for a name.
          std::string name = readField(p, 2);
          std::string size = readField(p, 2);
          name = nameKey(name);
          size = padSize(size);
          locate(p, 2, 1);
          setColor(p, 13);
          printText(p, "                Sorting through files in " + p.settings.masterFileName,
                    true);
          showHighlighted(p, 8, 5, "Searching for:   ", key + "  ");
          showHighlighted(p, 10, 10, "Searching Index File:   ", bucket + "  ");
          if (name == key) {
            output = rebuildEntryLine(key, size, line);
            found = true;
            break;
          }
        }
      } catch (const Failure&) {
      }
      if (!found) {
        std::string size = sizeField(MasterRecord{line});
        // Pads or cuts to exactly 8 characters: "1234" gets four blanks after it.
        size.resize(8, ' ');
        reportNotFound(p, key, size);
        // Skips the append below, so an entry that was not found is reported but left out of the
        // new master.
        continue;
      }
    }
    // These rows are drawn only for lines that are written. The order of colours matters, because
    // the final cursor and colours are part of the compared screen.
    locate(p, 12, 1);
    setColor(p, 11);
    printText(p, "Last record added:");
    locate(p, 13, 1);
    setColor(p, 0, 11);
    printText(p, output + " ", true);
    setColor(p, 11, 0);
    locate(p, 14, 1);
    setColor(p, 0, 0);
    printText(p, std::string(31, ' '), true);
    // Opened and closed again for each line; appending keeps the lines already written.
    openFile(p, p.settings.newFileName, FileMode::appending, 3);
    writeLine(p, 3, output);
    closeFile(p, 3);
    closeFile(p, 2);
  }
}

// Looks up every file of the hard drive listing in buckets rebuilt from the name list, and appends
// a line for each one absent there. The rebuild replaces the listing the merge worked from, so
// this must run after the merge.
void literalSearch(Program& p) {
  writeNameList(p);
  clearScreen(p);
  p.settings.listingFileName = "dir3info.txt";
  buildIndexBuckets(p);
  closeAll(p);
  clearScreen(p);
  openFile(p, "diruinfo.txt", FileMode::reading, 1);
  for (;;) {
    closeFile(p, 2);
    if (atEnd(p, 1)) return;
    std::string line = readField(p, 1);
    std::string key = nameKey(listingEntryName(line));
    std::string size = padSize(listingSizeText(line));
    std::string today = shortDate(todayText(p));
    std::string bucket = bucketFileName(p, key);
    bool found = false;
    try {
      openFile(p, bucket, FileMode::reading, 2);
      for (;;) {
        if (atEnd(p, 2)) {
          closeFile(p, 2);
          break;
        }
        // These records hold a name alone, so one field is read per pass, not two as in the merge.
        std::string name = nameKey(readField(p, 2));
        locate(p, 2, 1);
        setColor(p, 13);
        printText(p, "                  Sorting through files on Hard Drive", true);
        showHighlighted(p, 8, 5, "Searching for:   ", key + "  ");
        showHighlighted(p, 10, 10, "Searching Index File:   ", bucket + "  ");
        if (name == key) {
          closeFile(p, 2);
          found = true;
          break;
        }
      }
    } catch (const Failure&) {
    }
    // A name already in the list needs no new line.
    if (found) continue;
    showHighlighted(p, 14, 12, "Last file added to list:   ", key);
    openFile(p, p.settings.newFileName, FileMode::appending, 17);
    // The offset is stored one below the column passed here: 76 gives 77.
    writeLine(
        p, 17,
        makeAddedLine(key, size, today, p.settings.categoryOffset + 1, p.settings.categoryCode));
    closeFile(p, 17);
  }
}

// Three bytes per cell, row by row, then the cursor and current colours as decimal text, so two
// screens with equal cells still differ if the cursor was left elsewhere.
std::string screenPicture(const Program& p) {
  std::string picture;
  for (int row = 1; row <= screenRows; ++row)
    for (int column = 1; column <= screenColumns; ++column) {
      const Cell& cell = cellAt(p.screen, row, column);
      picture +=
          {static_cast<char>(cell.ch), static_cast<char>(cell.fg), static_cast<char>(cell.bg)};
    }
  return picture + std::to_string(p.screen.row) + "," + std::to_string(p.screen.column) + "," +
         std::to_string(p.screen.fg) + "," + std::to_string(p.screen.bg);
}

// A file that cannot be opened gives an empty string, just as an empty file does.
std::string fileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

struct Outcome {
  double merge = 0, search = 0;
  std::string afterMerge, afterSearch, newFile, notFound;
};

Outcome runOn(const std::string& directory, float indexType, float memoryType,
              const std::string& doscmd, bool literal) {
  // The file names below are relative, so the whole process moves into the copy; paths passed in
  // must already be absolute.
  if (chdir(directory.c_str()) != 0) std::exit(1);
  Program p;
  p.interpreterPath = doscmd;
  // A fixed date gives both versions the same date in added lines, even if midnight falls between
  // the runs.
  p.clock.fixed = true;
  p.clock.year = 2026;
  p.clock.month = 12;
  p.clock.day = 20;
  p.settings.masterFileName = "MASTER.DIR";
  p.settings.directoryListFileName = "DIRLIST";
  p.settings.newFileName = "MASTER.NEW";
  p.settings.categoryCode = "UPL";
  p.settings.categoryOffset = 76;
  p.settings.indexType = indexType;
  p.settings.memoryType = memoryType;
  // Listing, filtering and the first index build are shared preparation and stay outside the timed
  // part.
  captureListings(p);
  filterListings(p);
  p.settings.listingFileName = "diruinfo.txt";
  buildIndexBuckets(p);
  clearScreen(p);
  Outcome outcome;
  double start = seconds();
  literal ? literalMerge(p) : mergeMasterDirectory(p);
  outcome.merge = seconds() - start;
  // Files are closed after the clock is read, so this is not charged to either step.
  closeAll(p);
  outcome.afterMerge = screenPicture(p);
  start = seconds();
  literal ? literalSearch(p) : searchExtraFiles(p);
  outcome.search = seconds() - start;
  closeAll(p);
  outcome.afterSearch = screenPicture(p);
  outcome.newFile = fileBytes("MASTER.NEW");
  outcome.notFound = fileBytes("fnfound.lst");
  return outcome;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: lookup_bench LIBRARY INDEX MEMORY DOSCMD\n");
    return 2;
  }
  namespace fs = std::filesystem;
  const fs::path library = fs::absolute(argv[1]);
  const std::string doscmd = fs::absolute(argv[4]);
  fs::path work = fs::temp_directory_path() / ("lookup_bench." + std::to_string(getpid()));
  Outcome outcomes[2];
  // Each version gets a fresh copy, since a run appends to files that would otherwise carry over
  // into the next.
  for (int literal = 0; literal <= 1; ++literal) {
    fs::path copy = work / (literal ? "literal" : "program");
    fs::create_directories(copy);
    fs::copy(library, copy, fs::copy_options::recursive);
    outcomes[literal] = runOn(copy, std::atof(argv[2]), std::atof(argv[3]), doscmd, literal == 1);
  }
  fs::remove_all(work);
  // Only files and screens decide the result; the times are just printed.
  bool same = outcomes[0].newFile == outcomes[1].newFile &&
              outcomes[0].notFound == outcomes[1].notFound &&
              outcomes[0].afterMerge == outcomes[1].afterMerge &&
              outcomes[0].afterSearch == outcomes[1].afterSearch;
  std::printf("merge %.3f s (literal %.3f s), search %.3f s (literal %.3f s), %s\n",
              outcomes[0].merge, outcomes[1].merge, outcomes[0].search, outcomes[1].search,
              same ? "same files and screens" : "DIFFERENT files or screens");
  return same ? 0 : 1;
}
