// The health check of the library: every archive the catalogue lists (or, asked, every file
// of the listed folders) tested whole in the archive sandbox, and a report of each one that
// is damaged, truncated, encrypted, cannot be read or was given up at a limit.
#pragma once
#include <string>

#include "shell/program.h"

struct CheckRequest {
  std::string masterName = "MASTER.DIR";  // as the dialogue takes names (code page 437)
  std::string directoryListName = "DIRLIST";
  std::string treeFolder;  // --tree: this folder and every folder under it instead of the list
  bool allFiles = false;   // every listed file, not only those the catalogue has entries of
  std::string reportName;  // appended to, one line per archive found wrong
};

struct CheckSummary {
  long tested = 0;          // archives tested (whatever came of it)
  long damaged = 0;         // damaged, truncated, unreadable or given up at a limit
  long encrypted = 0;       // archives with an entry that needs a passphrase
  long notArchives = 0;     // files that are no archive of a format read here: skipped
  long long bytesRead = 0;  // the size of the archives tested
};

// Runs the check under the folder lock. The files are found as the update's listing finds
// them: the folders of the directory list in its order (or of the tree), the names a listing shows
// (8.3 in code page 437), regular files only.
CheckSummary checkArchives(Program& p, const CheckRequest& request);

// A report line: "NAME.EXT in FOLDER: what is wrong".
std::string checkReportLine(const std::string& name, const std::string& folder,
                            const std::string& what);
