#include "update/merge_master.h"

#include <string>
#include <string_view>
#include <vector>

#include "base/master_record.h"
#include "base/scope_exit.h"
#include "base/text_rules.h"
#include "shell/console.h"
#include "shell/files.h"
#include "update/bucket_lookup.h"
#include "update/copy_pairing.h"
#include "update/describe_from_archive.h"
#include "update/index_buckets.h"
#include "update/work_files.h"

namespace {

constexpr int masterChannel = updateChannel::master;
constexpr int bucketChannel = updateChannel::bucket;
constexpr int newFileChannel = updateChannel::mergedLine;
constexpr int notFoundChannel = updateChannel::notFound;
constexpr int markerChannel = updateChannel::markerLine;

const char* const notFoundHeader[] = {
    "If these files had an extended description in the Master Dir",
    "they will still be in the new list and will need to be deleted.",
    "Just use a text editor to search for '*****' and if the description",
    "seems out of place delete it.  The deleted files will be marked",
    "in the New Directory list with '*****'.",
    "**************************************************************",
};

void showWritten(Program& p, const std::string& line) {
  if (rowsUnseen(p)) return checkBreak(p);
  locate(p, 12, 1);
  setColor(p, 11);
  printText(p, "Last record added:");
  locate(p, 13, 1);
  setColor(p, 0, 11);
  printText(p, line + " ", true);
  setColor(p, 11, 0);
  locate(p, 14, 1);
  setColor(p, 0, 0);
  printText(p, std::string(31, ' '), true);  // the driver's next prompt starts in column 1
}

// The marker line keeps the size the entry had in the old master directory: the file is
// gone, and the master line is the only size that belongs to it.
std::string oldSizeText(const std::string& line) {
  std::string size = sizeField(MasterRecord{line});
  size.resize(8, ' ');
  return size;
}

// The size an entry had and the size its file has now are compared by value: a size ends
// a column earlier in an added line than in a rebuilt one, and that is no change.
bool sameSize(std::string_view oldSize, std::string_view newSize) {
  auto trimmed = [](std::string_view text) {
    std::size_t first = text.find_first_not_of(' ');
    if (first == std::string_view::npos) return std::string_view();
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
  };
  return trimmed(oldSize) == trimmed(newSize);
}

// After a match the bucket stays open on channel 2 while the line is written; that matters
// only when the new file could itself be a bucket (a name "F...TQEX.TMP"), which opening
// for appending then refuses as a file already open.
bool newFileMayBeABucket(const Program& p) {
  std::string name = upperCase(p.settings.newFileName);
  std::size_t slash = name.find_last_of("/\\");
  if (slash != std::string::npos) name.erase(0, slash + 1);
  std::string suffix = upperCase(p.settings.bucketSuffix);
  return name.size() >= suffix.size() + 1 && name[0] == 'F' &&
         name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace

namespace {

void mergeEntries(Program& p) {
  // Copies of one name are paired first; every other entry takes what its lookup finds.
  const CopyPairing pairing = pairCopies(p);
  long entryNumber = 0;
  BucketCache cache;  // the buckets this merge has read

  // --diz: placeholders filled from the archives, their text lines written before them.
  ArchiveDescriber describer;
  ScopeExit ending([&] { endSandbox(describer.sandbox); });
  std::vector<std::string> above;
  openFile(p, p.settings.masterFileName, FileMode::reading, masterChannel);
  const bool bucketMayStayClosed = !newFileMayBeABucket(p);
  const std::string heading =
      "                Sorting through files in " + p.settings.masterFileName;
  for (;;) {
    checkBreak(p);
    closeFile(p, bucketChannel);
    if (atEnd(p, masterChannel)) return closeFile(p, newFileChannel);
    std::string line = readLine(p, masterChannel);
    ++p.settings.counts.masterLines;
    std::string output;
    if (isDescriptionLine(line)) {
      output = line;
    } else {
      std::string key = nameField(MasterRecord{line});
      // The listing shows names upper-cased, so a name the catalogue holds in lower case
      // ("chess.zip") is looked up as the listing shows it; the line keeps its own spelling.
      std::string listedKey = upperCase(key);
      std::string bucket = bucketFileName(p, listedKey);
      BucketLookup lookup = lookUpKey(p, cache, bucket, listedKey, BucketRecordKind::nameAndSize,
                                      bucketMayStayClosed);
      if (lookup.recordRead) showLookupRows(p, heading, key, bucket);
      if (auto paired = pairing.entries.find(entryNumber); paired != pairing.entries.end()) {
        lookup.found = paired->second.has_value();
        if (lookup.found) lookup.sizeText = *paired->second;
        if (!lookup.found) closeFile(p, bucketChannel);  // as a scan that found nothing
      }
      ++entryNumber;
      if (!lookup.found) {
        closeFile(p, newFileChannel);  // the marker line goes to the new file on its own channel
        reportNotFound(p, key, oldSizeText(line));
        continue;
      }
      output = rebuildEntryLine(key, lookup.sizeText, line);
      fillPlaceholder(p, describer, listedKey, output, above);
      ++p.settings.counts.found;
      if (!sameSize(oldSizeText(line), lookup.sizeText)) ++p.settings.counts.sizesChanged;
    }
    showWritten(p, output);
    // The new file stays open while the lines that follow go to it too, as a kept file would;
    // one that could be a bucket is closed at once, before the next lookup opens a bucket.
    if (p.channels[newFileChannel].mode == FileMode::closed)
      openFile(p, p.settings.newFileName, FileMode::appending, newFileChannel);
    for (const std::string& textLine : above) writeLine(p, newFileChannel, textLine);
    above.clear();
    writeLine(p, newFileChannel, output);
    if (!bucketMayStayClosed) closeFile(p, newFileChannel);
    closeFile(p, bucketChannel);
  }
}

}  // namespace

void mergeMasterDirectory(Program& p) {
  p.step = "while merging the master directory";
  p.progressCounter = ProgressCounter::masterLines;
  ScopeExit counted([&] { p.progressCounter = ProgressCounter::none; });
  closeAll(p);
  clearScreen(p);
  holdProgressRows(p);
  ScopeExit showing([&] { showHeldRows(p); });
  // The lines gathered so far go to the files on every way out; the master directory
  // stays open on its channel, as the merge leaves it.
  try {
    mergeEntries(p);
  } catch (...) {
    closeKeptFiles(p);
    throw;
  }
  closeKeptFiles(p);
}

void reportNotFound(Program& p, std::string_view key, std::string_view sizeText) {
  showHighlighted(p, 16, 12, "Last file not found:   ", std::string(key));
  locate(p, 17, 1);
  setColor(p, 12);
  printText(p, "See " + std::string(notFoundListFile) + " for the whole list", true);

  openFile(p, notFoundListFile, FileMode::appending, notFoundChannel);
  if (!p.settings.notFoundHeaderWritten) {
    for (const char* headerLine : notFoundHeader) writeLine(p, notFoundChannel, headerLine);
  }
  writeLine(p, notFoundChannel, key);
  p.settings.notFoundHeaderWritten = true;
  ++p.settings.counts.notFound;
  closeFile(p, notFoundChannel);

  openFile(p, p.settings.newFileName, FileMode::appending, markerChannel);
  writeLine(
      p, markerChannel,
      makeMarkerLine(key, sizeText, p.settings.notFoundDateText, p.settings.categoryOffset + 1));
  closeFile(p, markerChannel);
}
