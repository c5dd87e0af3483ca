// The covered lookup of one key in one index bucket, shared by the merge and the extra-file
// search. A bucket's records are kept in memory for the rest of the step that read it, so
// each bucket is read once per step, not once per lookup.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <list>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "update/work_files.h"

struct Program;

// A bucket as it was read, and the identity of the file it was read from.
struct CachedBucket {
  std::string path;  // the Linux path the bucket's name led to
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  timespec modified{};
  timespec changed{};
  // The records one after the other, each its 13-character key and (for the merge's
  // buckets) its size text right-aligned in 8 characters: a few bytes a record, so that a
  // million records fit in memory.
  bool missing = false;  // no such bucket: no listed name has its prefix
  std::size_t recordWidth = 13;
  std::string records;
  std::vector<std::uint32_t> byKey;  // record numbers in key order, file order among equals
  std::size_t count = 0;             // records, in memory or spilled
  // A bucket let go under the bound is written, in key order, to the step's spill file (one
  // larger than a run is sorted there as it is read), and only the key of every 64th record
  // stays here: a lookup then costs one small read of that file instead of reading and
  // sorting the bucket again.
  off_t spilledAt = -1;  // where its records start in the spill file; -1: in memory
  std::string sampleKeys;
};

// Beyond this, the least recently used buckets are spilled before more is kept.
constexpr std::size_t maxCachedBytes = 40u << 20;
// A bucket whose records pass this is read in runs of this size, each sorted into the spill
// file, and merged there: what a lookup holds while it reads is bounded too.
constexpr std::size_t maxRunBytes = 4u << 20;

// The buckets one step has read, by the bucket's name. A step holds one and hands it to
// every lookup, all of one kind of record; the next step, after the builds have replaced
// the buckets, starts with an empty one. When the bound is reached, buckets are spilled one
// at a time, the least recently used first, so that a library larger than the bound keeps
// the buckets it uses most in memory and each lookup costs about the same at any size. The
// spill file is unnamed in the current folder: it goes when the step's cache does, and
// nothing of it is left behind whichever way the program ends.
struct BucketCache {
  struct Held {
    CachedBucket bucket;
    std::list<std::string>::iterator place;  // in recency; its end() once spilled
  };
  std::unordered_map<std::string, Held> buckets;
  std::list<std::string> recency;  // the names of the buckets in memory, least recent first
  std::size_t bytes = 0;           // what the held buckets take, bounded by limit
  std::size_t limit = maxCachedBytes;
  std::size_t runBytes = maxRunBytes;
  int spillFd = -1;  // opened at the first spill
  off_t spillEnd = 0;

  BucketCache() = default;
  ~BucketCache();
  BucketCache(const BucketCache&) = delete;
  BucketCache& operator=(const BucketCache&) = delete;
};

// What a held bucket counts against the bound: its records, their order (or, spilled, its
// sample keys), and a little for its name and bookkeeping, so that many missing buckets are
// bounded too.
std::size_t heldBytes(const CachedBucket& bucket);

struct BucketLookup {
  bool opened = false;      // the bucket file could be opened
  bool recordRead = false;  // at least one whole record was read (the progress rows show)
  bool found = false;
  std::string sizeText;  // of the first matching record (two-field records only)
};

// Opens the bucket on channel 2 and scans it from its first record for the key, reading
// records of the kind given (a name and its size, or a name alone). A bucket that is not
// there (isNotThere) is covered: the key is not found. Any other
// failure, opening or reading, is not: a bucket that is there but cannot be read would
// mark present files gone. Ctrl-Break is not caught. Channel 2 is left as the scan leaves
// it: open after a match, closed after the bucket's end.
// With mayStayClosed, a bucket this step has read already (under its name exactly as
// written) is answered from memory without opening it, and channel 2 stays closed: the
// caller says so when nothing in the step writes buckets and nothing it does next depends
// on the bucket being open. Without it, the bucket is opened and a kept copy is used only
// while the file is unchanged (same inode, size and times).
BucketLookup lookUpKey(Program& p, BucketCache& cache, std::string_view bucketName,
                       const std::string& key, BucketRecordKind kind, bool mayStayClosed);

// The progress rows of a lookup that read a record: row 2 the step's heading (light
// magenta), row 8 the key and row 10 the bucket, each highlighted after its caption. They
// show the same for every record of one lookup, so they are drawn once per lookup.
void showLookupRows(Program& p, std::string_view heading, const std::string& key,
                    const std::string& bucket);
