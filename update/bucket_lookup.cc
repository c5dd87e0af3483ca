#include "update/bucket_lookup.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "base/failure.h"
#include "base/master_record.h"
#include "base/posix_io.h"
#include "shell/console.h"
#include "shell/files.h"
#include "shell/program.h"
#include "update/bucket_spill.h"
#include "update/index_buckets.h"
#include "update/work_files.h"

namespace {

constexpr int bucketChannel = updateChannel::bucket;

bool sameTime(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

bool earlier(const timespec& a, const timespec& b) {
  return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

bool sameFile(const CachedBucket& bucket, const struct stat& st) {
  return bucket.device == st.st_dev && bucket.inode == st.st_ino && bucket.size == st.st_size &&
         sameTime(bucket.modified, st.st_mtim) && sameTime(bucket.changed, st.st_ctim);
}

void letGoOfOldest(BucketCache& cache);

// Lets go of the least recently used buckets until the bound has room for so many bytes more.
void makeRoom(BucketCache& cache, std::size_t bytes) {
  while (cache.bytes + bytes > cache.limit && !cache.recency.empty()) letGoOfOldest(cache);
}

// Reads the open bucket from its first record to its end, as the scan would, and meets the
// key on the way: the first record of the key in file order is the scan's answer. Records
// beyond the cache's run bound are sorted in runs into the spill file and merged there, so
// that reading a bucket never holds more than a run, however large the bucket. Returns
// false, with the failure, when a read failed on the way; the records before it count. held
// tells whether the bucket's records are all there to keep (in memory, or spilled).
bool readBucket(Program& p, BucketCache& cache, BucketRecordKind kind, const std::string& key,
                off_t fileSize, CachedBucket& bucket, BucketLookup& met, bool& held,
                Failure& failure) {
  bool withSize = kind == BucketRecordKind::nameAndSize;
  const std::size_t width = withSize ? 21 : 13;
  bucket.recordWidth = width;
  // A record takes at least its key and a line end in the file (and a comma before a size):
  // the file's size bounds the room its records need, so they are not grown a piece at a time.
  const std::size_t runBytes = std::max(cache.runBytes, width);
  const std::size_t lineAtLeast = withSize ? 16 : 15;
  const std::size_t room =
      std::min(static_cast<std::size_t>(std::max<off_t>(fileSize, 0)) / lineAtLeast * width,
               runBytes + width);
  // A run, its order and the sort's own room are held beside the cache while they are read:
  // the cache makes room for them, so that the bound holds for both.
  if (room > runBytes) makeRoom(cache, room + room / width * 2 * sizeof(std::uint32_t));
  bucket.records.reserve(room);
  BucketRuns runs;
  bool spillable = true;  // the spill file has taken every run so far
  try {
    while (!atEnd(p, bucketChannel)) {
      std::string name = readField(p, bucketChannel);
      std::string sizeText = withSize ? padSize(readField(p, bucketChannel)) : "";
      if (bucket.records.size() + width > runBytes) {
        if (spillable) spillable = spillRun(cache, bucket, runs);
        if (!spillable) bucket.records.clear();  // the scan goes on without keeping
      }
      std::size_t at = bucket.records.size();
      bucket.records += nameKey(name);
      bucket.records += sizeText;
      ++bucket.count;
      if (!met.found && key.size() == 13 && bucket.records.compare(at, 13, key) == 0) {
        met.found = true;
        met.sizeText = sizeText;
      }
    }
  } catch (const Failure& thrown) {
    failure = thrown;
  }
  met.recordRead = bucket.count > 0;
  const bool reachedEnd = failure.message.empty();
  if (runs.starts.empty() && spillable) {
    // Grown a record at a time, the text may hold more than it needs: the bound counts
    // what is kept, so it keeps no more.
    bucket.records.shrink_to_fit();
    sortByKey(bucket);
    held = true;
    return reachedEnd;
  }
  held = reachedEnd && spillable && spillRun(cache, bucket, runs) && mergeRuns(cache, bucket, runs);
  if (!held) {
    forgetRuns(cache, runs, width);
    bucket.spilledAt = -1;
  }
  std::string().swap(bucket.records);
  std::vector<std::uint32_t>().swap(bucket.byKey);
  return reachedEnd;
}

// The scan's outcome for one key. A scan that reached the bucket's end closes channel 2; one
// that matched leaves it open.
void answer(Program& p, const CachedBucket& bucket, const std::string& key, bool reachedEnd,
            BucketLookup& result) {
  result.recordRead = !bucket.records.empty();
  const std::string& records = bucket.records;
  std::size_t width = bucket.recordWidth;
  // Records read back from the spill file lie in key order already.
  auto offset = [&](std::size_t i) {
    return (bucket.byKey.empty() ? i : std::size_t{bucket.byKey[i]}) * width;
  };
  std::size_t first = 0, end = records.size() / width;
  for (std::size_t high = end; first < high;) {
    std::size_t middle = (first + high) / 2;
    if (records.compare(offset(middle), 13, key) < 0)
      first = middle + 1;
    else
      high = middle;
  }
  if (key.size() == 13 && first != end && records.compare(offset(first), 13, key) == 0) {
    result.found = true;
    result.sizeText = records.substr(offset(first) + 13, width - 13);
  } else if (reachedEnd) {
    closeFile(p, bucketChannel);
  }
}

void forget(BucketCache& cache, std::unordered_map<std::string, BucketCache::Held>::iterator held) {
  cache.bytes -= heldBytes(held->second.bucket);
  forgetSpilled(cache, held->second.bucket);
  if (held->second.place != cache.recency.end()) cache.recency.erase(held->second.place);
  cache.buckets.erase(held);
}

// A bucket used again moves to the recent end, the last to be spilled.
void touch(BucketCache& cache, BucketCache::Held& held) {
  if (held.place != cache.recency.end())
    cache.recency.splice(cache.recency.end(), cache.recency, held.place);
}

}  // namespace

bool writeAt(int fd, std::string_view bytes, off_t at) {
  while (!bytes.empty()) {
    ssize_t wrote = retryInterrupted([&] { return pwrite(fd, bytes.data(), bytes.size(), at); });
    if (wrote <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(wrote));
    at += wrote;
  }
  return true;
}

bool readAt(int fd, std::string& bytes, off_t at) {
  for (std::size_t got = 0; got < bytes.size();) {
    ssize_t read = retryInterrupted([&] {
      return pread(fd, bytes.data() + got, bytes.size() - got, at + static_cast<off_t>(got));
    });
    if (read <= 0) return false;
    got += static_cast<std::size_t>(read);
  }
  return true;
}

// The spill file: unnamed where the system allows it, else named and removed at once.
bool openSpillFile(BucketCache& cache) {
  if (cache.spillFd >= 0) return true;
  cache.spillFd = open(".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (cache.spillFd >= 0) return true;
  std::string name = std::string(spillFilePrefix) + "XXXXXX";
  cache.spillFd = mkostemp(name.data(), O_CLOEXEC);
  if (cache.spillFd < 0) return false;
  unlink(name.c_str());
  return true;
}

namespace {

// Makes room: the least recently used bucket in memory is spilled, or forgotten when it is a
// missing one or the spill file cannot take it.
void letGoOfOldest(BucketCache& cache) {
  auto held = cache.buckets.find(cache.recency.front());
  CachedBucket& bucket = held->second.bucket;
  std::size_t before = heldBytes(bucket);
  if (bucket.missing || !spill(cache, bucket)) return forget(cache, held);
  cache.bytes = cache.bytes - before + heldBytes(bucket);
  cache.recency.erase(held->second.place);
  held->second.place = cache.recency.end();
}

// The answer of a spilled bucket: the records from the last sample key below the key up to
// the next sample key, where the first record at or after the key must lie. False when the
// spill file could not be read.
bool answerSpilled(Program& p, const BucketCache& cache, const CachedBucket& bucket,
                   const std::string& key, bool reachedEnd, BucketLookup& result) {
  result.recordRead = bucket.count > 0;
  const std::string& samples = bucket.sampleKeys;
  std::size_t low = 0, high = samples.size() / 13;  // samples below the key
  while (low < high) {
    std::size_t middle = (low + high) / 2;
    if (samples.compare(middle * 13, 13, key) < 0)
      low = middle + 1;
    else
      high = middle;
  }
  std::size_t from = low > 0 ? (low - 1) * sampleEvery : 0;
  std::size_t upto = std::min(bucket.count, from + sampleEvery + 1);
  std::size_t width = bucket.recordWidth;
  std::string records;
  if (!readSpilled(cache, bucket, from, upto - from, records)) return false;
  for (std::size_t i = 0; i < upto - from; ++i) {
    int order = records.compare(i * width, 13, key);
    if (order < 0) continue;
    if (order == 0 && key.size() == 13) {
      result.found = true;
      result.sizeText = records.substr(i * width + 13, width - 13);
      return true;
    }
    break;
  }
  if (reachedEnd) closeFile(p, bucketChannel);
  return true;
}

// The answer of a kept bucket, in memory or spilled; false when a spilled one could not be
// read back (the caller then forgets it and reads the bucket itself).
bool answerKept(Program& p, BucketCache& cache, BucketCache::Held& held, const std::string& key,
                bool reachedEnd, BucketLookup& result) {
  if (held.place != cache.recency.end()) {  // in memory
    touch(cache, held);
    answer(p, held.bucket, key, reachedEnd, result);
    return true;
  }
  BucketLookup spilled = result;
  if (!answerSpilled(p, cache, held.bucket, key, reachedEnd, spilled)) return false;
  result = spilled;
  return true;
}

void keep(BucketCache& cache, const std::string& cacheKey, CachedBucket bucket) {
  if (auto old = cache.buckets.find(cacheKey); old != cache.buckets.end()) forget(cache, old);
  std::size_t size = heldBytes(bucket);
  if (size > cache.limit) return forgetSpilled(cache, bucket);
  // A bucket sorted in runs lies in the spill file in key order: read back whole, it needs
  // no order of its own, so one larger than a run is held in memory when the bound has room.
  bool sortedInRuns = bucket.spilledAt >= 0 && bucket.records.empty() && bucket.count > 0;
  if (sortedInRuns && size + bucket.count * bucket.recordWidth <= cache.limit) {
    std::size_t whole = size + bucket.count * bucket.recordWidth;
    makeRoom(cache, whole);
    if (cache.bytes + whole <= cache.limit &&
        !readSpilled(cache, bucket, 0, bucket.count, bucket.records))
      std::string().swap(bucket.records);
    size = heldBytes(bucket);
  }
  if (bucket.spilledAt >= 0 && bucket.records.empty()) {
    // Spilled: answered from the spill file, never let go of.
    cache.bytes += size;
    cache.buckets.emplace(cacheKey, BucketCache::Held{std::move(bucket), cache.recency.end()});
    return;
  }
  while (cache.bytes + size > cache.limit && !cache.recency.empty()) letGoOfOldest(cache);
  cache.recency.push_back(cacheKey);
  cache.buckets.emplace(cacheKey,
                        BucketCache::Held{std::move(bucket), std::prev(cache.recency.end())});
  cache.bytes += size;
}

}  // namespace

std::size_t heldBytes(const CachedBucket& bucket) {
  return bucket.records.size() + bucket.byKey.size() * sizeof(std::uint32_t) +
         bucket.sampleKeys.size() + bucket.path.size() + 64;
}

BucketCache::~BucketCache() {
  if (spillFd >= 0) close(spillFd);
}

void showLookupRows(Program& p, std::string_view heading, const std::string& key,
                    const std::string& bucket) {
  if (rowsUnseen(p)) return checkBreak(p);
  locate(p, 2, 1);
  setColor(p, 13);
  printText(p, heading, true);
  showHighlighted(p, 8, 5, "Searching for:   ", key + "  ");
  showHighlighted(p, 10, 10, "Searching Index File:   ", bucket + "  ");
}

BucketLookup lookUpKey(Program& p, BucketCache& cache, std::string_view bucketName,
                       const std::string& key, BucketRecordKind kind, bool mayStayClosed) {
  BucketLookup result;
  const std::string cacheKey(bucketName);
  if (mayStayClosed && p.channels[bucketChannel].mode == FileMode::closed) {
    // Only a bucket found under its name exactly as written: that name wins over any other
    // spelling, so opening it would lead to this same file. Nothing writes buckets in the
    // step that reads them, so what it read stands for the rest of the step.
    auto cached = cache.buckets.find(cacheKey);
    if (cached != cache.buckets.end() && cached->second.bucket.path == bucketName) {
      if (cached->second.bucket.missing) {
        touch(cache, cached->second);
        return result;
      }
      result.opened = true;
      if (answerKept(p, cache, cached->second, key, false, result)) return result;
      result.opened = false;
      forget(cache, cached);
    }
  }
  try {
    openFile(p, bucketName, FileMode::reading, bucketChannel);
  } catch (const Failure& failure) {
    if (!isNotThere(failure)) throw;  // only a bucket not there holds no name
    // The key is not found. Looking for a bucket that is not there costs a read of the
    // whole folder (any spelling of the name would do), so the step remembers it.
    if (mayStayClosed) {
      CachedBucket none;
      none.missing = true;
      none.path = std::string(bucketName);
      keep(cache, cacheKey, std::move(none));
    }
    return result;
  }
  result.opened = true;
  const TextFile& file = p.channels[bucketChannel];
  // File times come from the kernel's coarse clock: a bucket stamped in the current tick
  // could change again within that tick without its times changing, so it is not kept.
  const timespec now = fileClockTick(p);
  struct stat st;
  bool known = file.fd >= 0 && fstat(file.fd, &st) == 0 && S_ISREG(st.st_mode);
  if (known) {
    auto cached = cache.buckets.find(cacheKey);
    if (cached != cache.buckets.end() && !cached->second.bucket.missing &&
        cached->second.bucket.path == file.path && sameFile(cached->second.bucket, st)) {
      if (answerKept(p, cache, cached->second, key, true, result)) return result;
      forget(cache, cached);
    }
  }
  CachedBucket bucket;
  Failure failure;
  const std::string openedPath = file.path;  // the scan's end closes the channel
  bool held = false;
  BucketLookup met;
  bool reachedEnd =
      readBucket(p, cache, kind, key, known ? st.st_size : 0, bucket, met, held, failure);
  result.recordRead = met.recordRead;
  result.found = met.found;
  result.sizeText = met.sizeText;
  if (reachedEnd && !result.found) closeFile(p, bucketChannel);
  // A scan stops at its match, so a record it never reached cannot spoil it; a key it had to
  // look for beyond a read that failed is the failure report's: a bucket read only halfway would
  // mark present files gone.
  if (!reachedEnd && !result.found) throw failure;
  // A copy answered from memory without opening the bucket again stands for the whole step,
  // which writes no buckets, so its times do not matter; one that is checked against the file
  // on every lookup is kept only when its times tell every change.
  bool timesTell = earlier(st.st_mtim, now) && earlier(st.st_ctim, now);
  if (held && known && reachedEnd && (mayStayClosed || timesTell)) {
    bucket.path = openedPath;
    bucket.device = st.st_dev;
    bucket.inode = st.st_ino;
    bucket.size = st.st_size;
    bucket.modified = st.st_mtim;
    bucket.changed = st.st_ctim;
    keep(cache, cacheKey, std::move(bucket));
  } else {
    forgetSpilled(cache, bucket);
  }
  return result;
}
