#include "update/bucket_lookup.h"

#include <sys/stat.h>

#include "shell/failure.h"
#include "shell/files.h"
#include "shell/program.h"
#include "update/index_buckets.h"
#include "update/master_record.h"

namespace {

constexpr int bucketChannel = 2;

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

// Reads the open bucket from its first record to its end, as the scan would. Returns false,
// with the failure, when a read failed on the way; the records before it are kept.
bool readBucket(Program& p, int fieldsPerRecord, CachedBucket& bucket, Failure& failure) {
  try {
    while (!atEnd(p, bucketChannel)) {
      BucketEntry entry;
      entry.key = readField(p, bucketChannel);
      if (fieldsPerRecord == 2) entry.sizeText = padSize(readField(p, bucketChannel));
      entry.key = nameKey(entry.key);
      bucket.firstEntryOfKey.emplace(entry.key, bucket.entries.size());
      bucket.entries.push_back(std::move(entry));
    }
    return true;
  } catch (const Failure& thrown) {
    failure = thrown;
    return false;
  }
}

// Only a bucket that is not there means that no listed name has its prefix.
bool isMissingFile(const Failure& failure) {
  return failure.message == "File not found" || failure.message == "Path not found";
}

// The scan's outcome for one key. A scan that reached the bucket's end closes channel 2; one
// that matched leaves it open.
void answer(Program& p, const CachedBucket& bucket, const std::string& key, bool reachedEnd,
            BucketLookup& result) {
  result.recordRead = !bucket.entries.empty();
  auto match = bucket.firstEntryOfKey.find(key);
  if (match != bucket.firstEntryOfKey.end()) {
    result.found = true;
    result.sizeText = bucket.entries[match->second].sizeText;
  } else if (reachedEnd) {
    closeFile(p, bucketChannel);
  }
}

}  // namespace

BucketLookup lookUpKey(Program& p, std::string_view bucketName, const std::string& key,
                       int fieldsPerRecord, bool mayStayClosed) {
  BucketLookup result;
  std::string cacheKey = std::to_string(fieldsPerRecord) + '\0' + std::string(bucketName);
  if (mayStayClosed && p.channels[bucketChannel].mode == FileMode::closed) {
    // Only a bucket found under its name exactly as written: that name wins over any other
    // spelling, so opening it would lead to this same file.
    auto cached = p.bucketCache.buckets.find(cacheKey);
    struct stat st;
    if (cached != p.bucketCache.buckets.end() && cached->second.path == bucketName &&
        stat(cached->second.path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        sameFile(cached->second, st)) {
      result.opened = true;
      answer(p, cached->second, key, false, result);
      return result;
    }
  }
  try {
    openFile(p, bucketName, FileMode::reading, bucketChannel);
  } catch (const Failure& failure) {
    if (isMissingFile(failure)) return result;  // the key is not found
    throw;
  }
  result.opened = true;
  {
    const TextFile& file = p.channels[bucketChannel];
    // File times come from the kernel's coarse clock: a bucket stamped in the current tick
    // could change again within that tick without its times changing, so it is not kept.
    timespec now{};
    clock_gettime(CLOCK_REALTIME_COARSE, &now);
    struct stat st;
    bool known = file.fd >= 0 && fstat(file.fd, &st) == 0 && S_ISREG(st.st_mode);
    if (known) {
      auto cached = p.bucketCache.buckets.find(cacheKey);
      if (cached != p.bucketCache.buckets.end() && cached->second.path == file.path &&
          sameFile(cached->second, st)) {
        answer(p, cached->second, key, true, result);
        return result;
      }
    }
    CachedBucket bucket;
    Failure failure;
    bool reachedEnd = readBucket(p, fieldsPerRecord, bucket, failure);
    answer(p, bucket, key, reachedEnd, result);
    // A scan stops at its match, so a record it never reached cannot spoil it; a key it had
    // to look for beyond a read that failed is the failure report's: a bucket read in part
    // would mark present files gone.
    if (!reachedEnd && !result.found) throw failure;
    if (known && reachedEnd && earlier(st.st_mtim, now) && earlier(st.st_ctim, now)) {
      bucket.path = file.path;
      bucket.device = st.st_dev;
      bucket.inode = st.st_ino;
      bucket.size = st.st_size;
      bucket.modified = st.st_mtim;
      bucket.changed = st.st_ctim;
      p.bucketCache.buckets[cacheKey] = std::move(bucket);
    }
  }
  return result;
}

void forgetBuckets(Program& p) {
  p.bucketCache.buckets.clear();
}
