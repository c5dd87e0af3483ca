#include "update/extra_files.h"

#include <string>

#include "base/master_record.h"
#include "base/text_rules.h"
#include "shell/command.h"
#include "shell/console.h"
#include "shell/files.h"
#include "update/bucket_lookup.h"
#include "update/capture_listings.h"
#include "update/index_buckets.h"
#include "update/listing_line.h"
#include "update/work_files.h"

namespace {

constexpr int listingChannel = updateChannel::searchListing;
constexpr int masterChannel = updateChannel::nameListMaster;
constexpr int nameListChannel = updateChannel::nameList;
constexpr int newFileChannel = updateChannel::addedLine;
constexpr int bucketChannel = updateChannel::bucket;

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
    if (!isDescriptionLine(line)) writeLine(p, nameListChannel, nameField(MasterRecord{line}));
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
  closeAll(p);
  clearScreen(p);
  BucketCache cache;  // the buckets this search has read
  openFile(p, diskListingFile, FileMode::reading, listingChannel);
  for (;;) {
    checkBreak(p);
    closeFile(p, bucketChannel);
    if (atEnd(p, listingChannel)) return;
    std::string line = readField(p, listingChannel);
    ++p.settings.counts.listingLines;
    std::string key = nameKey(listingEntryName(line));
    std::string sizeText = padSize(listingSizeText(line));
    std::string today = shortDate(todayText(p));
    std::string bucket = bucketFileName(p, key);
    BucketLookup lookup = lookUpKey(p, cache, bucket, key, BucketRecordKind::nameOnly, true);
    if (lookup.recordRead)
      showLookupRows(p, "                  Sorting through files on Hard Drive", key, bucket);
    if (lookup.found) {
      closeFile(p, bucketChannel);
      continue;
    }
    showHighlighted(p, 14, 12, "Last file added to list:   ", key);
    openFile(p, p.settings.newFileName, FileMode::appending, newFileChannel);
    writeLine(p, newFileChannel,
              makeAddedLine(key, sizeText, today, p.settings.categoryOffset + 1,
                            p.settings.categoryCode));
    closeFile(p, newFileChannel);
    ++p.settings.counts.added;
  }
}
