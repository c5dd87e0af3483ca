// The names of the files an update makes in its working folder, named once for both
// programs: the update's steps hand their data on through them, the cleanup deletes them,
// and a listing of the working folder leaves them out.
#pragma once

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
