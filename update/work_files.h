// The files the update's steps hand to one another, the patterns that delete them and the
// channels each step reads and writes them on, named once: what an interrupted run leaves
// behind is exactly what these names say, and the cleanup deletes exactly that.
#pragma once
#include <string>
#include <string_view>

#include "base/work_file_names.h"

// What a bucket's records hold: built from the disk listing, a name and its size; built from
// the name list, a name alone.
enum class BucketRecordKind { nameAndSize, nameOnly };

// True when the name, as a dialogue answer names a file, is one of the update's own work
// files in the working folder (its batch file, listing pieces, listings, sort files, index
// buckets, NULL or fnfound.lst), in any letter case: the steps would write over such a file
// and the cleanup delete it. The folder part is resolved ("./NULL", or a path that leads back
// to the working folder, are work files; "sub/B.D34" is not), and a symbolic link counts as
// the file it leads to. A name that cannot be resolved names no work file: opening it fails.
bool namesWorkFile(std::string_view dosName);

// The command line that deletes what a name or pattern matches, its messages into NULL.
inline std::string deleteCommand(std::string_view pattern) {
  return "del " + std::string(pattern) + ">" + commandOutputFile;
}

// The channels of the update's files, by step (a step closes what it opened before the next
// one opens its own, so numbers repeat across steps).
namespace updateChannel {
// the merge
inline constexpr int master = 1;
inline constexpr int mergedLine = 3;
inline constexpr int notFound = 10;
inline constexpr int markerLine = 17;
// the lookups of the merge and of the extra-file search
inline constexpr int bucket = 2;
// the bucket build
inline constexpr int buildListing = 4;
inline constexpr int buildBucket = 5;
// the listing capture and its filter
inline constexpr int directoryList = 6;
inline constexpr int listingBatch = 7;
inline constexpr int joinedListing = 8;
inline constexpr int diskListing = 9;
// the extra-file search
inline constexpr int searchListing = 1;
inline constexpr int nameListMaster = 11;
inline constexpr int nameList = 12;
inline constexpr int addedLine = 17;
// the pairing of copies, before the merge and the extra-file search
inline constexpr int pairingMaster = 13;
inline constexpr int pairingListing = 14;
}  // namespace updateChannel
