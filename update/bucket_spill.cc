#include "update/bucket_spill.h"

#include <fcntl.h>

#include <algorithm>
#include <cstdint>
#include <string_view>

namespace {

// What goes to or comes from the spill file at once: large enough that a record costs
// little of a system call, small enough to count for nothing against the bound.
constexpr std::size_t pieceBytes = 64u << 10;

// Gives the room of records no bucket points to any longer back to the file system, where
// it can: the runs of a large bucket would otherwise double what the spill file takes.
void freeRoom(const BucketCache& cache, off_t at, off_t length) {
  if (length > 0) fallocate(cache.spillFd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, at, length);
}

// Writes the bucket's records in key order at the spill file's end, a piece at a time, and
// its sample keys into samples. Returns where they start, or -1.
off_t writeInKeyOrder(BucketCache& cache, const CachedBucket& bucket, std::string& samples) {
  if (!openSpillFile(cache)) return -1;
  const std::size_t width = bucket.recordWidth;
  const off_t start = cache.spillEnd;
  off_t at = start;
  std::string piece;
  piece.reserve(pieceBytes + width);
  for (std::size_t i = 0; i < bucket.byKey.size(); ++i) {
    std::size_t record = static_cast<std::size_t>(bucket.byKey[i]) * width;
    piece.append(bucket.records, record, width);
    if (i % sampleEvery == 0) samples.append(bucket.records, record, 13);
    if (piece.size() >= pieceBytes || i + 1 == bucket.byKey.size()) {
      if (!writeAt(cache.spillFd, piece, at)) return -1;
      at += static_cast<off_t>(piece.size());
      piece.clear();
    }
  }
  cache.spillEnd = at;
  return start;
}

// One run being merged: the records of it read so far and not yet taken.
struct RunReader {
  off_t next = 0;        // in the spill file
  std::size_t left = 0;  // records not yet read
  std::string piece;
  std::size_t at = 0;  // the next record's offset in piece
  bool exhausted() const { return at >= piece.size() && left == 0; }
};

bool refill(const BucketCache& cache, RunReader& run, std::size_t width) {
  if (run.at < run.piece.size() || run.left == 0) return true;
  std::size_t count = std::min(run.left, std::max<std::size_t>(1, pieceBytes / width));
  run.piece.resize(count * width);
  if (!readAt(cache.spillFd, run.piece, run.next)) return false;
  run.next += static_cast<off_t>(run.piece.size());
  run.left -= count;
  run.at = 0;
  return true;
}

}  // namespace

void sortByKey(CachedBucket& bucket) {
  std::size_t count = bucket.records.size() / bucket.recordWidth;
  bucket.byKey.resize(count);
  for (std::size_t i = 0; i < count; ++i) bucket.byKey[i] = static_cast<std::uint32_t>(i);
  const std::string& records = bucket.records;
  std::size_t width = bucket.recordWidth;
  std::stable_sort(bucket.byKey.begin(), bucket.byKey.end(), [&](std::uint32_t a, std::uint32_t b) {
    return records.compare(a * width, 13, records, b * width, 13) < 0;
  });
}

bool spill(BucketCache& cache, CachedBucket& bucket) {
  if (bucket.spilledAt >= 0) {  // read back from the spill file, where it still lies
    std::string().swap(bucket.records);
    return true;
  }
  std::string samples;
  off_t start = writeInKeyOrder(cache, bucket, samples);
  if (start < 0) return false;
  bucket.spilledAt = start;
  bucket.sampleKeys = std::move(samples);
  std::string().swap(bucket.records);
  std::vector<std::uint32_t>().swap(bucket.byKey);
  return true;
}

bool spillRun(BucketCache& cache, CachedBucket& bucket, BucketRuns& runs) {
  sortByKey(bucket);
  std::string samples;  // a run's are not kept
  off_t start = writeInKeyOrder(cache, bucket, samples);
  if (start < 0) return false;
  std::size_t count = bucket.byKey.size();
  runs.starts.push_back(start);
  runs.counts.push_back(count);
  runs.records += count;
  bucket.records.clear();
  std::vector<std::uint32_t>().swap(bucket.byKey);
  return true;
}

bool mergeRuns(BucketCache& cache, CachedBucket& bucket, const BucketRuns& runs) {
  const std::size_t width = bucket.recordWidth;
  std::vector<RunReader> readers(runs.starts.size());
  for (std::size_t r = 0; r < readers.size(); ++r) {
    readers[r].next = runs.starts[r];
    readers[r].left = runs.counts[r];
  }
  const off_t start = cache.spillEnd;
  off_t at = start;
  std::string piece, samples;
  piece.reserve(pieceBytes + width);
  for (std::size_t written = 0; written < runs.records; ++written) {
    // The smallest key at the head of a run; among equal keys the earliest run's, which
    // holds the records read first.
    RunReader* smallest = nullptr;
    for (RunReader& run : readers) {
      if (!refill(cache, run, width)) return false;
      if (run.exhausted()) continue;
      if (smallest == nullptr ||
          run.piece.compare(run.at, 13, smallest->piece, smallest->at, 13) < 0)
        smallest = &run;
    }
    if (smallest == nullptr) return false;  // fewer records than the runs said
    piece.append(smallest->piece, smallest->at, width);
    if (written % sampleEvery == 0) samples.append(smallest->piece, smallest->at, 13);
    smallest->at += width;
    if (piece.size() >= pieceBytes || written + 1 == runs.records) {
      if (!writeAt(cache.spillFd, piece, at)) return false;
      at += static_cast<off_t>(piece.size());
      piece.clear();
    }
  }
  cache.spillEnd = at;
  forgetRuns(cache, runs, width);
  bucket.spilledAt = start;
  bucket.count = runs.records;
  bucket.sampleKeys = std::move(samples);
  std::string().swap(bucket.records);
  std::vector<std::uint32_t>().swap(bucket.byKey);
  return true;
}

void forgetRuns(const BucketCache& cache, const BucketRuns& runs, std::size_t width) {
  for (std::size_t r = 0; r < runs.starts.size(); ++r)
    freeRoom(cache, runs.starts[r], static_cast<off_t>(runs.counts[r] * width));
}

void forgetSpilled(const BucketCache& cache, const CachedBucket& bucket) {
  if (bucket.spilledAt >= 0)
    freeRoom(cache, bucket.spilledAt, static_cast<off_t>(bucket.count * bucket.recordWidth));
}

bool readSpilled(const BucketCache& cache, const CachedBucket& bucket, std::size_t from,
                 std::size_t count, std::string& records) {
  records.resize(count * bucket.recordWidth);
  return readAt(cache.spillFd, records,
                bucket.spilledAt + static_cast<off_t>(from * bucket.recordWidth));
}
