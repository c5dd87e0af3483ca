// UpdateSettings: the program-wide settings that the update steps share. runUpdate resets
// the per-run fields and fills the rest from its dialogue at the start of every run.
#pragma once
#include <string>

struct UpdateSettings {
  std::string masterFileName;         // the master directory to read
  std::string directoryListFileName;  // one directory path per line
  std::string newFileName;            // the new master directory, appended to
  std::string categoryCode;           // code of the added lines ("UPL")
  float categoryOffset = 76;          // category column minus one (19 to 199)
  float indexType = 1;                // 1 ("slow") or 2 ("fast"); fractions stay as entered
  float memoryType = 1;               // only exactly 2 sorts the listings
  std::string bucketSuffix = "TQEX.TMP";
  std::string listingFileName;  // "diruinfo.txt" or "dir3info.txt": what the bucket build reads
  bool notFoundHeaderWritten = false;
  std::string notFoundDateText = "07-04-90";
};
