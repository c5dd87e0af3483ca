// The pairing of the entries of one name with the listed files of that name. The catalogue
// holds no folder, so where a name is listed more than once its entries and its files are
// paired before the merge: first every entry takes a file of its own old size (the first
// such not yet taken, in the listing's order), then every entry still without one takes the
// first file not yet taken, in the master's order (marker lines an earlier update left come
// last there: a copy that is gone keeps its marker). An entry left without a file is not
// found; a file no entry took is one the extra-file search adds. A name listed once is not
// paired: every entry of it takes that file, as its lookup finds it.
#pragma once
#include <optional>
#include <string>
#include <unordered_map>

#include "shell/program.h"

struct CopyPairing {
  // By an entry's number among the master's entry lines (from 0), for the entries of paired
  // names: the size text (8 characters, as the bucket holds it) of the file it took, or
  // nothing when none was left for it.
  std::unordered_map<long, std::optional<std::string>> entries;
  // By a file's number among the listing's lines (from 0), for the files of paired names:
  // whether an entry took it.
  std::unordered_map<long, bool> files;
};

// Reads the master directory (p.settings.masterFileName) and the disk listing
// ("diruinfo.txt") and pairs the copies. Beyond a hash a listed line, only the names listed
// more than once are held, so what it keeps grows with the copies, not with the library. Channels
// it opens are closed again; failures are those of reading the two files.
CopyPairing pairCopies(Program& p);

// The key an entry line is looked up by, and the key a listing line is filed under: equal
// keys are one name.
std::string entryKey(const std::string& masterLine);
std::string listedKey(const std::string& listingLine);
