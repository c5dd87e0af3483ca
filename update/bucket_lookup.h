// The covered lookup of one key in one index bucket, shared by the merge and the extra-file
// search. A bucket's records are kept in memory between lookups for as long as the file on
// disk stays the same one, so each bucket is read once per step, not once per lookup.
#pragma once
#include <sys/types.h>

#include <ctime>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

struct Program;

// One record as the reader gets it back: the name made a 13-character key, and (for the
// merge's buckets) the size text right-aligned in 8 characters.
struct BucketEntry {
  std::string key;
  std::string sizeText;
};

// A bucket as it was read, and the identity of the file it was read from.
struct CachedBucket {
  std::string path;  // the Linux path the bucket's name led to
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  timespec modified{};
  timespec changed{};
  std::vector<BucketEntry> entries;
  std::unordered_map<std::string, std::size_t> firstEntryOfKey;  // the first record wins
};

// The buckets read so far, by the bucket's name and the number of fields per record.
struct BucketCache {
  std::unordered_map<std::string, CachedBucket> buckets;
};

struct BucketLookup {
  bool opened = false;      // the bucket file could be opened
  bool recordRead = false;  // at least one whole record was read (the progress rows show)
  bool found = false;
  std::string sizeText;  // of the first matching record (two-field records only)
};

// Opens the bucket on channel 2 and scans it from its first record for the key, reading
// fieldsPerRecord fields per record (2: name and size, 1: name only). A bucket that is not
// there ("File not found", "Path not found") is covered: the key is not found. Any other
// failure, opening or reading, is not: a bucket that is there but cannot be read would
// mark present files gone. Ctrl-Break is not caught. Channel 2 is left
// as the scan leaves it: open after a match, closed after the bucket's end.
// With mayStayClosed, a bucket already read and unchanged on disk since (same inode, size and
// times) is answered without opening it, and channel 2 stays closed: the caller says so
// when nothing it does next depends on the bucket being open.
BucketLookup lookUpKey(Program& p, std::string_view bucketName, const std::string& key,
                       int fieldsPerRecord, bool mayStayClosed);

// Forgets every bucket read; each step starts afresh, since the builds replace the buckets.
void forgetBuckets(Program& p);
