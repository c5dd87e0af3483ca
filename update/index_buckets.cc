#include "update/index_buckets.h"

#include "base/scope_exit.h"
#include "base/text_rules.h"
#include "shell/command.h"
#include "shell/console.h"
#include "shell/files.h"
#include "update/cleanup.h"
#include "update/listing_line.h"
#include "update/work_files.h"

namespace {

constexpr int listingChannel = updateChannel::buildListing;
constexpr int bucketChannel = updateChannel::buildBucket;

void showBucket(Program& p, const std::string& bucket) {
  if (rowsUnseen(p)) return checkBreak(p);
  locate(p, 15, 1);
  setColor(p, 13);
  printText(p, "( Creating Index file called: ");
  setColor(p, 0, 13);
  printText(p, bucket);
  setColor(p, 13, 0);
  printText(p, " )", true);
}

}  // namespace

std::string nameKey(std::string_view name) {
  std::string key(name.substr(0, 13));  // in place: a key is short enough to need no allocation
  key.resize(13, ' ');
  return key;
}

std::string bucketFileName(const Program& p, std::string_view key) {
  long prefixLength = roundHalfEven(p.settings.indexType);
  std::string prefix(key.substr(0, prefixLength < 0 ? 0 : static_cast<std::size_t>(prefixLength)));
  // A separator would turn the bucket name into a path; the same key still always gives
  // the same file.
  for (char& c : prefix)
    if (c == '/' || c == '\\') c = '_';
  return "F" + prefix + p.settings.bucketSuffix;
}

void buildIndexBuckets(Program& p) {
  p.step = "while building the index files";
  for (const char* pattern : workFilePatterns(deletedByBucketBuild)) {
    runCommand(p, deleteCommand(pattern));
    clearScreen(p);
  }
  // A bucket the deletions could not remove would be appended to and read back as if this
  // build had written it.
  requireNoneLeft(p, goneBeforeBucketBuild);

  const std::string listingFile = p.settings.listingFileName;
  // The name list of the master directory holds bare names; a disk listing holds whole
  // directory-entry lines with their sizes.
  const BucketRecordKind kind =
      listingFile == nameListFile ? BucketRecordKind::nameOnly : BucketRecordKind::nameAndSize;
  const bool namesOnly = kind == BucketRecordKind::nameOnly;
  holdProgressRows(p);
  ScopeExit showing([&] { showHeldRows(p); });
  try {
    openFile(p, listingFile, FileMode::reading, listingChannel);
    std::string openBucket;  // the bucket open on its channel, kept so while records go to it
    while (!atEnd(p, listingChannel)) {
      checkBreak(p);
      std::string line = readField(p, listingChannel);
      std::string name = namesOnly ? line : listingEntryName(line);
      std::string key = nameKey(name);
      std::string bucket = bucketFileName(p, key);
      showBucket(p, bucket);
      // The record a whole line: whatever was indexed goes to the bucket whole, and a write
      // that fails leaves no torn record. The bucket stays open while the records that
      // follow go to it too (a sorted listing's run of one prefix), as a kept file would.
      if (bucket != openBucket) {
        closeFile(p, bucketChannel);
        openBucket.clear();
        openFile(p, bucket, FileMode::appending, bucketChannel);
        openBucket = bucket;
      }
      writeLine(p, bucketChannel, namesOnly ? key : key + "," + listingSizeText(line));
    }
    closeFile(p, bucketChannel);
  } catch (...) {
    closeKeptFiles(p);  // the records gathered so far go to the buckets on every way out
    throw;
  }
  closeAll(p);
}
