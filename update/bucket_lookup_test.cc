#include "update/bucket_lookup.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <string>

#include "base/failure.h"
#include "base/master_record.h"
#include "shell/files.h"
#include "tests/support/test_program.h"
#include "update/index_buckets.h"

namespace {

// Records of two fields are a name and its size; of one, a name alone.
BucketRecordKind kindFor(int fieldsPerRecord) {
  return fieldsPerRecord == 2 ? BucketRecordKind::nameAndSize : BucketRecordKind::nameOnly;
}

// A lookup that opens a bucket keeps it only when the file's times fall before the file
// clock's current tick (see update/bucket_lookup.cc). The test holds that clock: at the tick
// the file was stamped in (just written: not kept), or just past its times (old enough to
// tell every change: kept). A file that is not there leaves the clock as it is.
void holdTheFileClock(Program& p, const char* path, bool pastItsTimes) {
  struct stat st;
  if (stat(path, &st) != 0) return;
  auto before = [](const timespec& a, const timespec& b) {
    return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
  };
  timespec tick = before(st.st_mtim, st.st_ctim) ? st.st_ctim : st.st_mtim;
  if (pastItsTimes && ++tick.tv_nsec == 1000000000) {
    tick.tv_nsec = 0;
    ++tick.tv_sec;
  }
  p.clock.fileTickFixed = true;
  p.clock.fileTick = tick;
}

void holdTheFileClockPast(Program& p, const char* path) {
  holdTheFileClock(p, path, true);
}

void holdTheFileClockAtItsStamp(Program& p, const char* path) {
  holdTheFileClock(p, path, false);
}

struct LookupCase {
  const char* name;
  std::string bucket;  // content of FETQEX.TMP; "-" for no bucket file
  std::string key;
  int fieldsPerRecord;
  bool opened;
  bool recordRead;
  bool found;
  std::string sizeText;
  FileMode channelAfter;
};

TEST(BucketLookup, ScansTheBucketForTheKey) {
  const LookupCase cases[] = {
      {"match gives the size right-aligned", "EDITOR3.ZIP  ,    482 \r\n", "EDITOR3.ZIP  ", 2, true,
       true, true, "     482", FileMode::reading},
      {"the first of two records wins",
       "EXTRA.TXT    ,     12 \r\nEDITOR3.ZIP  ,    482 \r\nEDITOR3.ZIP  ,   9999 \r\n",
       "EDITOR3.ZIP  ", 2, true, true, true, "     482", FileMode::reading},
      {"no match reads to the end and closes", "EXTRA.TXT    ,     12 \r\n", "EDITOR3.ZIP  ", 2,
       true, true, false, "", FileMode::closed},
      {"names compare with case", "EDITOR3.ZIP  ,    482 \r\n", "editor3.zip  ", 2, true, true,
       false, "", FileMode::closed},
      {"a short key never matches a padded name", "E.ZIP        ,    482 \r\n", "E.ZIP", 2, true,
       true, false, "", FileMode::closed},
      {"an empty bucket reads no record", "", "EDITOR3.ZIP  ", 2, true, false, false, "",
       FileMode::closed},
      {"a missing bucket is not found", "-", "EDITOR3.ZIP  ", 2, false, false, false, "",
       FileMode::closed},
      {"name-only records", "EXTRA.TXT    \r\nEDITOR3.ZIP  \r\n", "EDITOR3.ZIP  ", 1, true, true,
       true, "", FileMode::reading},
      {"leading blanks of a name are dropped", " EDITOR3.ZIP \r\n", "EDITOR3.ZIP  ", 1, true, true,
       true, "", FileMode::reading},
      {"a comma splits a name-only record", "EXTRA,EDITOR3.ZIP\r\n", "EDITOR3.ZIP  ", 1, true, true,
       true, "", FileMode::reading},
      {"nothing behind a Ctrl-Z is read",
       "EXTRA.TXT    ,     12 \r\n\x1a"
       "EDITOR3.ZIP  ,  1 \r\n",
       "EDITOR3.ZIP  ", 2, true, true, false, "", FileMode::closed},
      {"a match before a broken record stands", "EDITOR3.ZIP  ,    482 \r\nBROKEN\r\n",
       "EDITOR3.ZIP  ", 2, true, true, true, "     482", FileMode::reading},
  };
  for (const LookupCase& testCase : cases) {
    ProgramInTempDir t;
    BucketCache cache;
    if (testCase.bucket != "-") writeFileBytes("FETQEX.TMP", testCase.bucket);
    holdTheFileClockAtItsStamp(t.p, "FETQEX.TMP");
    // Round 1 reads the file, round 2 may answer from memory after opening it, round 3 may
    // answer without opening it.
    for (int round = 1; round <= 3; ++round) {
      BucketLookup lookup = lookUpKey(t.p, cache, "FETQEX.TMP", testCase.key,
                                      kindFor(testCase.fieldsPerRecord), round == 3);
      EXPECT_EQ(lookup.opened, testCase.opened) << testCase.name << " round " << round;
      EXPECT_EQ(lookup.recordRead, testCase.recordRead) << testCase.name << " round " << round;
      EXPECT_EQ(lookup.found, testCase.found) << testCase.name << " round " << round;
      EXPECT_EQ(lookup.sizeText, testCase.sizeText) << testCase.name << " round " << round;
      if (round < 3) {
        EXPECT_EQ(t.p.channels[2].mode, testCase.channelAfter)
            << testCase.name << " round " << round;
      }
      closeFile(t.p, 2);
      holdTheFileClockPast(t.p, "FETQEX.TMP");
    }
  }
}

// A bucket that changes between two lookups that open it is read again, whether it is
// rewritten at once (within the tick of the file clock it was stamped in: the first lookup
// does not keep it), later (the first lookup keeps it, and the change is in its times), or
// deleted. (A lookup that may stay closed trusts what its step has read: nothing writes
// buckets meanwhile.)
TEST(BucketLookup, AChangedBucketIsReadAgain) {
  struct ChangeCase {
    const char* name;
    bool later;             // the first lookup comes after the tick the bucket was stamped in
    std::string changedTo;  // "-" deletes the bucket
    bool found;
    std::string sizeText;
  };
  const ChangeCase cases[] = {
      {"rewritten at once, same length", false, "EDITOR3.ZIP  ,    999 \r\n", true, "     999"},
      {"rewritten later, same length", true, "EDITOR3.ZIP  ,    999 \r\n", true, "     999"},
      {"rewritten later, key gone", true, "EDITOR4.ZIP  ,    482 \r\n", false, ""},
      {"deleted at once", false, "-", false, ""},
      {"deleted later", true, "-", false, ""},
  };
  for (const ChangeCase& testCase : cases) {
    const bool mayStayClosed = false;
    ProgramInTempDir t;
    BucketCache cache;
    writeFileBytes("FETQEX.TMP", "EDITOR3.ZIP  ,    482 \r\n");
    if (testCase.later) {
      // Written a while ago: the rewrite's modification time differs from it.
      const timespec anHourAgo[2] = {{std::time(nullptr) - 3600, 0},
                                     {std::time(nullptr) - 3600, 0}};
      ASSERT_EQ(utimensat(AT_FDCWD, "FETQEX.TMP", anHourAgo, 0), 0);
      holdTheFileClockPast(t.p, "FETQEX.TMP");
    } else {
      holdTheFileClockAtItsStamp(t.p, "FETQEX.TMP");
    }
    BucketLookup first = lookUpKey(t.p, cache, "FETQEX.TMP", "EDITOR3.ZIP  ",
                                   BucketRecordKind::nameAndSize, mayStayClosed);
    closeFile(t.p, 2);
    EXPECT_EQ(first.sizeText, "     482") << testCase.name;
    EXPECT_EQ(cache.buckets.count("FETQEX.TMP"), testCase.later ? 1u : 0u) << testCase.name;
    if (testCase.changedTo == "-")
      unlink("FETQEX.TMP");
    else
      writeFileBytes("FETQEX.TMP", testCase.changedTo);  // in place: the same inode
    BucketLookup second = lookUpKey(t.p, cache, "FETQEX.TMP", "EDITOR3.ZIP  ",
                                    BucketRecordKind::nameAndSize, mayStayClosed);
    closeFile(t.p, 2);
    EXPECT_EQ(second.found, testCase.found) << testCase.name << " " << mayStayClosed;
    EXPECT_EQ(second.sizeText, testCase.sizeText) << testCase.name << " " << mayStayClosed;
    EXPECT_EQ(second.opened, testCase.changedTo != "-") << testCase.name << " " << mayStayClosed;
  }
}

// Answering without opening holds only for a bucket found under its exact name, read
// before and unchanged since; channel 2 then stays closed.
TEST(BucketLookup, AnUnchangedBucketIsAnsweredWithoutOpening) {
  struct ClosedCase {
    const char* name;
    const char* fileName;
    bool readBefore;
    FileMode channelAfter;
  };
  const ClosedCase cases[] = {
      {"read before, same name", "FETQEX.TMP", true, FileMode::closed},
      {"never read", "FETQEX.TMP", false, FileMode::reading},
      {"found under another spelling", "fetqex.tmp", true, FileMode::reading},
  };
  for (const ClosedCase& testCase : cases) {
    ProgramInTempDir t;
    BucketCache cache;
    writeFileBytes(testCase.fileName, "EDITOR3.ZIP  ,    482 \r\n");
    holdTheFileClockPast(t.p, testCase.fileName);
    if (testCase.readBefore) {
      lookUpKey(t.p, cache, "FETQEX.TMP", "EDITOR3.ZIP  ", BucketRecordKind::nameAndSize, false);
      closeFile(t.p, 2);
    }
    BucketLookup lookup =
        lookUpKey(t.p, cache, "FETQEX.TMP", "EDITOR3.ZIP  ", BucketRecordKind::nameAndSize, true);
    EXPECT_TRUE(lookup.found) << testCase.name;
    EXPECT_EQ(lookup.sizeText, "     482") << testCase.name;
    EXPECT_EQ(t.p.channels[2].mode, testCase.channelAfter) << testCase.name;
  }
}

// The lookup takes the bucket's DOS name: any letter case finds the file.
TEST(BucketLookup, FindsTheBucketWithoutRegardToCase) {
  ProgramInTempDir t;
  BucketCache cache;
  writeFileBytes("fetqex.tmp", "EDITOR3.ZIP  ,    482 \r\n");
  BucketLookup lookup =
      lookUpKey(t.p, cache, "FETQEX.TMP", "EDITOR3.ZIP  ", BucketRecordKind::nameAndSize, false);
  EXPECT_TRUE(lookup.found);
  EXPECT_EQ(lookup.sizeText, "     482");
}

}  // namespace

namespace {

// Only a bucket that is not there means "not found": one that is there but cannot be
// opened or read through would mark every present file it holds as gone.
TEST(BucketLookup, ABucketThatIsThereButCannotBeReadIsAFailure) {
  struct RefusedCase {
    const char* name;
    std::function<void()> makeBucket;
    std::string message;
  };
  const RefusedCase cases[] = {
      {"a folder in the bucket's place", [] { mkdir("FETQEX.TMP", 0755); },
       "Path/File access error"},
      {"a record without its size before the key",
       [] { writeFileBytes("FETQEX.TMP", "EXTRA.TXT    \r\n"); }, "Input past end of file"},
      {"a bucket that may not be read",
       [] {
         writeFileBytes("FETQEX.TMP", "EDITOR3.ZIP  ,    482 \r\n");
         chmod("FETQEX.TMP", 0);
       },
       "Path/File access error"},
      {"a bucket there in another case, in a folder that may not be read",
       [] {
         writeFileBytes("fetqex.tmp", "EDITOR3.ZIP  ,    482 \r\n");
         chmod(".", 0333);
       },
       "Permission denied"},
  };
  for (const RefusedCase& testCase : cases) {
    TempDir dir;
    chmod(dir.path.c_str(), 0777);
    testCase.makeBucket();
    std::string outcome = runAsUnprivileged([] {
      Program p = makeTestProgram();
      BucketCache cache;
      try {
        BucketLookup lookup = lookUpKey(p, cache, "FETQEX.TMP", "EDITOR3.ZIP  ",
                                        BucketRecordKind::nameAndSize, false);
        return std::string(lookup.found ? "found" : "not found");
      } catch (const Failure& failure) {
        return failure.message;
      }
    });
    EXPECT_EQ(outcome, testCase.message) << testCase.name;
  }
}

}  // namespace

namespace {

// The scan as written out step by step: open the bucket, read record after record, the
// first whose name matches wins. The kept, sorted copy must answer every key the same.
BucketLookup literalScan(Program& p, const std::string& bucket, const std::string& key,
                         int fieldsPerRecord) {
  BucketLookup result;
  try {
    openFile(p, bucket, FileMode::reading, 3);
  } catch (const Failure&) {
    return result;
  }
  result.opened = true;
  while (!atEnd(p, 3)) {
    std::string name = nameKey(readField(p, 3));
    std::string size = fieldsPerRecord == 2 ? padSize(readField(p, 3)) : "";
    result.recordRead = true;
    if (name == key) {
      result.found = true;
      result.sizeText = size;
      break;
    }
  }
  closeFile(p, 3);
  return result;
}

TEST(BucketLookup, AnswersEveryKeyAsTheLiteralScanDoes) {
  std::srand(20261221);
  const std::string letters = "AB.-* 1";
  auto randomName = [&] {
    std::string name;
    int length = 1 + std::rand() % 15;  // some longer than a key
    for (int i = 0; i < length; ++i) name += letters[std::rand() % letters.size()];
    return name;
  };
  for (int round = 0; round < 20; ++round) {
    ProgramInTempDir t;
    BucketCache cache;
    int fieldsPerRecord = 1 + round % 2;
    std::vector<std::string> names;
    std::string bucket;
    for (int i = 0; i < 200; ++i) {
      names.push_back(randomName());
      std::string record = nameKey(names.back());
      if (fieldsPerRecord == 2) record += "," + std::to_string(std::rand() % 100000);
      bucket += record + "\r\n";
    }
    writeFileBytes("FATQEX.TMP", bucket);
    holdTheFileClockPast(t.p, "FATQEX.TMP");  // old enough to be kept
    for (int i = 0; i < 400; ++i) {
      std::string key = i % 2 ? nameKey(names[std::rand() % names.size()]) : nameKey(randomName());
      if (i % 37 == 0) key = key.substr(0, 5);  // a key from a short master line
      BucketLookup expected = literalScan(t.p, "FATQEX.TMP", key, fieldsPerRecord);
      BucketLookup got =
          lookUpKey(t.p, cache, "FATQEX.TMP", key, kindFor(fieldsPerRecord), i % 3 != 0);
      closeFile(t.p, 2);
      EXPECT_EQ(got.found, expected.found) << "round " << round << " key [" << key << "]";
      EXPECT_EQ(got.sizeText, expected.sizeText) << "round " << round << " key [" << key << "]";
      EXPECT_EQ(got.recordRead, expected.recordRead) << "round " << round;
    }
  }
}

}  // namespace

namespace {

// Under its bound the cache spills the least recently used bucket, one at a time, and
// keeps the rest in memory. Spilled or not, every bucket it has read answers a lookup that
// may stay closed, also after the files are gone.
TEST(BucketLookup, TheCacheSpillsTheLeastRecentlyUsedBucket) {
  struct EvictionCase {
    const char* name;
    std::string lookups;   // bucket letters in the order looked up
    std::string inMemory;  // the letters still in memory after them; the others spilled
  };
  const EvictionCase cases[] = {
      {"the oldest goes", "ABC", "BC"},
      {"a bucket used again stays", "ABAC", "AC"},
      {"each new one pushes out the oldest", "ABCD", "CD"},
      {"using one twice keeps room for one more", "AABB", "AB"},
      {"a spilled one is answered where it is", "ABCA", "BC"},
  };
  auto bucketOf = [](char letter) { return std::string("F") + letter + "TQEX.TMP"; };
  auto keyOf = [](char letter) { return std::string(1, letter) + "DITOR3.ZIP  "; };
  for (const EvictionCase& testCase : cases) {
    ProgramInTempDir t;
    BucketCache cache;
    // Every bucket of the same length (its key and twenty more records), so that the bound
    // holds exactly two in memory beside the sample keys of two spilled ones.
    for (char letter : std::string("ABCD")) {
      std::string records = std::string(1, letter) + "DITOR3.ZIP  ,    482 \r\n";
      for (int i = 10; i < 30; ++i)
        records += std::string(1, letter) + std::to_string(i) + ".ZIP,1\r\n";
      writeFileBytes(bucketOf(letter), records);
      holdTheFileClockPast(t.p, bucketOf(letter).c_str());
    }
    lookUpKey(t.p, cache, "FATQEX.TMP", keyOf('A'), BucketRecordKind::nameAndSize, true);
    closeFile(t.p, 2);
    CachedBucket spilled;
    spilled.path = "FATQEX.TMP";
    spilled.sampleKeys = std::string(13, ' ');
    ASSERT_LT(heldBytes(spilled) * 2, cache.bytes);
    cache.limit = 2 * cache.bytes + 2 * heldBytes(spilled);
    cache.buckets.clear();
    cache.recency.clear();
    cache.bytes = 0;
    for (char letter : testCase.lookups) {
      lookUpKey(t.p, cache, bucketOf(letter), keyOf(letter), BucketRecordKind::nameAndSize, true);
      closeFile(t.p, 2);
      EXPECT_LE(cache.bytes, cache.limit) << testCase.name;
    }
    for (char letter : std::string("ABCD")) {
      if (testCase.lookups.find(letter) == std::string::npos) continue;
      bool inMemory = testCase.inMemory.find(letter) != std::string::npos;
      EXPECT_EQ(cache.buckets.at(bucketOf(letter)).bucket.spilledAt < 0, inMemory)
          << testCase.name << ": bucket " << letter;
    }
    for (char letter : std::string("ABCD")) unlink(bucketOf(letter).c_str());
    for (char letter : testCase.lookups) {
      BucketLookup lookup = lookUpKey(t.p, cache, bucketOf(letter), keyOf(letter),
                                      BucketRecordKind::nameAndSize, true);
      EXPECT_TRUE(lookup.found) << testCase.name << ": bucket " << letter;
      EXPECT_EQ(lookup.sizeText, "     482") << testCase.name << ": bucket " << letter;
      EXPECT_EQ(t.p.channels[2].mode, FileMode::closed) << testCase.name;
    }
  }
}

// A spilled bucket answers every key as the literal scan does: keys before, between and
// after its sample keys, equal keys (the first in file order wins) and short keys.
TEST(BucketLookup, ASpilledBucketAnswersAsTheLiteralScanDoes) {
  std::srand(20261222);
  for (int round = 0; round < 6; ++round) {
    ProgramInTempDir t;
    BucketCache cache;
    int fieldsPerRecord = 1 + round % 2;
    int records = round < 2 ? 64 : 100 + 150 * round;  // one sample block, or several
    std::vector<std::string> names;
    std::string bucket;
    for (int i = 0; i < records; ++i) {
      names.push_back("N" + std::to_string(std::rand() % (records / 2 + 1)) + ".ZIP");
      std::string record = nameKey(names.back());
      if (fieldsPerRecord == 2) record += "," + std::to_string(i);
      bucket += record + "\r\n";
    }
    writeFileBytes("FNTQEX.TMP", bucket);
    writeFileBytes("FXTQEX.TMP", fieldsPerRecord == 2 ? "XX.ZIP       ,1\r\n" : "XX.ZIP\r\n");
    holdTheFileClockPast(t.p, "FNTQEX.TMP");
    holdTheFileClockPast(t.p, "FXTQEX.TMP");
    // Read, then pushed out of memory by the next bucket under a bound that holds one.
    lookUpKey(t.p, cache, "FNTQEX.TMP", nameKey(names[0]), kindFor(fieldsPerRecord), true);
    closeFile(t.p, 2);
    cache.limit = cache.bytes + 10;
    lookUpKey(t.p, cache, "FXTQEX.TMP", nameKey("XX.ZIP"), kindFor(fieldsPerRecord), true);
    closeFile(t.p, 2);
    ASSERT_GE(cache.buckets.at("FNTQEX.TMP").bucket.spilledAt, 0) << "round " << round;
    // The bucket moves away, so that every answer must come from the spill.
    ASSERT_EQ(rename("FNTQEX.TMP", "LITERAL.TMP"), 0);
    for (int i = 0; i < 300; ++i) {
      std::string key = nameKey(i % 2 ? names[std::rand() % names.size()]
                                      : "N" + std::to_string(std::rand() % (records + 5)) + ".ZIP");
      if (i % 29 == 0) key = key.substr(0, 3);
      if (i == 1) key = nameKey("A.ZIP");  // before every record
      if (i == 3) key = nameKey("Z.ZIP");  // after every record
      BucketLookup expected = literalScan(t.p, "LITERAL.TMP", key, fieldsPerRecord);
      BucketLookup got = lookUpKey(t.p, cache, "FNTQEX.TMP", key, kindFor(fieldsPerRecord), true);
      closeFile(t.p, 2);
      EXPECT_EQ(got.found, expected.found) << "round " << round << " key [" << key << "]";
      EXPECT_EQ(got.sizeText, expected.sizeText) << "round " << round << " key [" << key << "]";
      EXPECT_EQ(got.recordRead, expected.recordRead) << "round " << round;
    }
  }
}

// A bucket larger than a run is read in runs, each sorted into the spill file, and merged
// there; it is then held whole when the bound has room for it, else answered from the spill
// file. Either way it answers every key as the literal scan does, and a read that fails
// part way keeps nothing.
TEST(BucketLookup, ABucketLargerThanARunIsSortedInRuns) {
  struct RunCase {
    const char* name;
    int records;
    int fieldsPerRecord;
    std::size_t runRecords;  // a run holds this many records
    bool roomForWhole;       // the bound holds the whole bucket
    bool pushedOut;          // another bucket then takes its room
    bool brokenAtEnd;        // the last record lacks its size: the read fails there
    bool held;               // in memory after the first lookup
  };
  const RunCase cases[] = {
      {"several runs, held whole", 700, 2, 64, true, false, false, true},
      {"several runs, held whole, then pushed out", 700, 2, 64, true, true, false, false},
      {"several runs, too large to hold", 700, 2, 64, false, false, false, false},
      {"names alone, several runs", 700, 1, 50, false, false, false, false},
      {"one record more than a run", 65, 2, 64, true, false, false, true},
      {"exactly a run: no runs", 64, 2, 64, true, false, false, true},
      {"a read that fails after two runs", 200, 2, 64, true, false, true, false},
  };
  std::srand(20270103);
  for (const RunCase& testCase : cases) {
    ProgramInTempDir t;
    BucketCache cache;
    const std::size_t width = testCase.fieldsPerRecord == 2 ? 21 : 13;
    cache.runBytes = testCase.runRecords * width;
    cache.limit = testCase.roomForWhole ? 1u << 20 : testCase.records * width / 2;
    std::vector<std::string> names;
    std::string bucket;
    for (int i = 0; i < testCase.records; ++i) {
      names.push_back("N" + std::to_string(std::rand() % (testCase.records / 2 + 1)) + ".ZIP");
      std::string record = nameKey(names.back());
      if (testCase.fieldsPerRecord == 2) record += "," + std::to_string(i);
      bucket += record + "\r\n";
    }
    if (testCase.brokenAtEnd) bucket += "BROKEN.ZIP\r\n";
    writeFileBytes("FNTQEX.TMP", bucket);
    writeFileBytes("FXTQEX.TMP", testCase.fieldsPerRecord == 2 ? "XX.ZIP,1\r\n" : "XX.ZIP\r\n");
    holdTheFileClockPast(t.p, "FNTQEX.TMP");
    holdTheFileClockPast(t.p, "FXTQEX.TMP");
    const BucketRecordKind kind = kindFor(testCase.fieldsPerRecord);
    BucketLookup first = lookUpKey(t.p, cache, "FNTQEX.TMP", nameKey(names[0]), kind, true);
    closeFile(t.p, 2);
    EXPECT_TRUE(first.found) << testCase.name;
    EXPECT_EQ(first.sizeText, testCase.fieldsPerRecord == 2 ? "       0" : "") << testCase.name;
    EXPECT_LE(cache.bytes, cache.limit) << testCase.name;
    if (testCase.brokenAtEnd) {
      EXPECT_EQ(cache.buckets.count("FNTQEX.TMP"), 0u) << testCase.name;
      try {
        lookUpKey(t.p, cache, "FNTQEX.TMP", nameKey("ABSENT.ZIP"), kind, true);
        ADD_FAILURE() << testCase.name << ": a key beyond the failed read was answered";
      } catch (const Failure& failure) {
        EXPECT_EQ(failure.message, "Input past end of file") << testCase.name;
      }
      continue;
    }
    if (testCase.pushedOut) {
      cache.limit = cache.bytes + 10;
      lookUpKey(t.p, cache, "FXTQEX.TMP", nameKey("XX.ZIP"), kind, true);
      closeFile(t.p, 2);
    }
    const CachedBucket& kept = cache.buckets.at("FNTQEX.TMP").bucket;
    EXPECT_EQ(!kept.records.empty(), testCase.held) << testCase.name;
    EXPECT_EQ(kept.count, static_cast<std::size_t>(testCase.records)) << testCase.name;
    EXPECT_EQ(kept.spilledAt >= 0,
              testCase.records > static_cast<int>(testCase.runRecords) || testCase.pushedOut)
        << testCase.name;
    // The bucket moves away, so that every answer must come from what was kept.
    ASSERT_EQ(rename("FNTQEX.TMP", "LITERAL.TMP"), 0);
    for (int i = 0; i < 300; ++i) {
      std::string key =
          nameKey(i % 2 ? names[std::rand() % names.size()]
                        : "N" + std::to_string(std::rand() % testCase.records) + ".ZIP");
      if (i % 29 == 0) key = key.substr(0, 3);
      if (i == 1) key = nameKey("A.ZIP");  // before every record
      if (i == 3) key = nameKey("Z.ZIP");  // after every record
      BucketLookup expected = literalScan(t.p, "LITERAL.TMP", key, testCase.fieldsPerRecord);
      BucketLookup got = lookUpKey(t.p, cache, "FNTQEX.TMP", key, kind, true);
      closeFile(t.p, 2);
      EXPECT_EQ(got.found, expected.found) << testCase.name << " key [" << key << "]";
      EXPECT_EQ(got.sizeText, expected.sizeText) << testCase.name << " key [" << key << "]";
      EXPECT_EQ(got.recordRead, expected.recordRead) << testCase.name;
    }
  }
}

}  // namespace
