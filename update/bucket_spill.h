// The spill file of a step's bucket cache: a bucket let go of under the bound, or too large
// to hold in memory at all, lies there in key order with every 64th key in memory, and a
// lookup reads the few records around its key.
#pragma once
#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "update/bucket_lookup.h"

constexpr std::size_t sampleEvery = 64;  // a spilled bucket keeps every 64th key in memory

// The spill file's own primitives (in bucket_lookup.cc): opens it at the first spill, and
// writes or reads bytes at a place in it; each false when the system refuses.
bool openSpillFile(BucketCache& cache);
bool writeAt(int fd, std::string_view bytes, off_t at);
bool readAt(int fd, std::string& bytes, off_t at);

// Orders the bucket's records by key (byKey), a stable sort keeping the file's order among
// equal keys: the first record of a key is the first of its run.
void sortByKey(CachedBucket& bucket);

// Writes the bucket's records in key order to the spill file and lets go of them in memory.
// False, with the bucket as it was, when the file cannot take them.
bool spill(BucketCache& cache, CachedBucket& bucket);

// The runs of a bucket too large to hold: each sorted by key where it lies in the spill file.
struct BucketRuns {
  std::vector<off_t> starts;  // in the spill file
  std::vector<std::size_t> counts;
  std::size_t records = 0;
};

// Sorts the records read so far, writes them to the spill file as one run and empties the
// records (their room stays for the next run). False when the file cannot take them.
bool spillRun(BucketCache& cache, CachedBucket& bucket, BucketRuns& runs);

// Merges the runs into one stretch of the spill file in key order (equal keys in the order
// of the runs, so in file order), keeps its sample keys, and frees the runs' room. False
// when the spill file could not be read or written.
bool mergeRuns(BucketCache& cache, CachedBucket& bucket, const BucketRuns& runs);

// Gives back the room of runs that are not merged (a bucket read only in part).
void forgetRuns(const BucketCache& cache, const BucketRuns& runs, std::size_t width);

// Gives back the room of a spilled bucket that is let go of; any other is passed over.
void forgetSpilled(const BucketCache& cache, const CachedBucket& bucket);

// The records [from, from + count) of a spilled bucket; false when they could not be read.
bool readSpilled(const BucketCache& cache, const CachedBucket& bucket, std::size_t from,
                 std::size_t count, std::string& records);
