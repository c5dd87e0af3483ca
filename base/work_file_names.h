// The names of the files an update makes in its working folder, named once for both
// programs: the update's steps hand their data on through them, the cleanup deletes them,
// and a listing of the working folder leaves them out. What each is for is one row of
// workFiles below; every list of them is read from that table.
#pragma once
#include <vector>

// The listing capture: the batch of listing commands, one piece per directory, the pieces
// joined, and the directory-entry lines kept from them (sorted through a second file).
inline constexpr const char* listingBatchFile = "updir347.bat";
inline constexpr const char* piecePattern = "*.d34";
inline constexpr const char* joinedListingFile = "dir2info.txt";
inline constexpr const char* diskListingFile = "diruinfo.txt";
inline constexpr const char* diskListingSortFile = "diruinfo.tmp";
// The extra-file search: the master directory's name fields (sorted through a second file).
inline constexpr const char* nameListFile = "dir3info.txt";
inline constexpr const char* nameListSortFile = "dir3info.tmp";
// Both listings and the joined one.
inline constexpr const char* listingPattern = "dir?info.txt";
// Where every command line's output goes: an ordinary file, deleted last.
inline constexpr const char* commandOutputFile = "NULL";
// Temporary files made beside the data and removed at once (or at the latest by the next
// update's start): the sort's runs of a large input, and the lookups' spill file where the
// file system makes no unnamed file. Each is the prefix and six characters of mkstemp.
inline constexpr const char* sortRunPrefix = "SORTRUN.";
inline constexpr const char* spillFilePrefix = "QEXSPILL.";
// The merge's list of entries whose file is gone; a result, never deleted.
inline constexpr const char* notFoundListFile = "fnfound.lst";

// Index buckets: "F", the first one or two characters of a key, and the suffix. Each
// pattern matches one prefix length ("?" is one character of the padded 8.3 name).
inline constexpr const char* bucketSuffixText = "TQEX.TMP";
inline constexpr const char* twoCharacterBuckets = "f??tqex.tmp";
inline constexpr const char* oneCharacterBuckets = "f?tqex.tmp";
inline constexpr const char* unusedIndexFile = "tmpidx.tmp";  // made by nothing, deleted anyway

// What a work file is for; a row has several.
enum WorkFileUse : unsigned {
  // A listing of the working folder leaves it out, and the dialogue refuses it as a name.
  ownWorkFile = 1U << 0,
  // The bucket build deletes it before it builds.
  deletedByBucketBuild = 1U << 1,
  // The cleanup deletes it, and so does an update's start (what a run broken off left).
  deletedByCleanup = 1U << 2,
  // The cleanup deletes it last, on its own: every other deletion writes it again.
  deletedLastByCleanup = 1U << 3,
  // Must be gone before an update starts: the run would extend it or read it as its own.
  goneBeforeUpdate = 1U << 4,
  // Must be gone before the bucket build: it would be appended to and read back as its own.
  goneBeforeBucketBuild = 1U << 5,
  // A prefix of mkstemp's names (the prefix and six letters or digits): an update's start
  // deletes such a plain file.
  temporaryPrefix = 1U << 6,
};

struct WorkFile {
  const char* pattern;  // a DOS name or pattern, matched as "del" matches it, or a prefix
  unsigned uses;        // WorkFileUse values
};

// In the order the cleanup deletes them: the buckets first (both bucket patterns are needed:
// "?" stands for exactly one character of the padded base name), then the listings and sort
// intermediates (a run broken off between a rename and its sort leaves one, and the next
// rename would refuse to replace it), NULL last.
inline constexpr WorkFile workFiles[] = {
    {twoCharacterBuckets, ownWorkFile | deletedByBucketBuild | deletedByCleanup | goneBeforeUpdate |
                              goneBeforeBucketBuild},
    {oneCharacterBuckets, ownWorkFile | deletedByBucketBuild | deletedByCleanup | goneBeforeUpdate |
                              goneBeforeBucketBuild},
    {unusedIndexFile, ownWorkFile | deletedByBucketBuild | deletedByCleanup},
    {listingPattern, ownWorkFile | deletedByCleanup | goneBeforeUpdate},
    {diskListingSortFile, ownWorkFile | deletedByCleanup | goneBeforeUpdate},
    {nameListSortFile, ownWorkFile | deletedByCleanup | goneBeforeUpdate},
    {commandOutputFile, ownWorkFile | deletedLastByCleanup},
    {listingBatchFile, ownWorkFile},
    {piecePattern, ownWorkFile},
    {notFoundListFile, ownWorkFile},
    {sortRunPrefix, temporaryPrefix},
    {spillFilePrefix, temporaryPrefix},
};

// The patterns of the rows with the use, in the table's order.
inline std::vector<const char*> workFilePatterns(WorkFileUse use) {
  std::vector<const char*> patterns;
  for (const WorkFile& file : workFiles)
    if (file.uses & use) patterns.push_back(file.pattern);
  return patterns;
}
