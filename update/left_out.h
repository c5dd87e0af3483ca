// What the listings left out, looked at in the listed folders themselves: files whose names
// the catalogue cannot hold, entries that are neither file nor folder, and folders whose
// names are not 8.3 that no line of the list names (their files are in no listing at all).
// A folder whose own name is not 8.3 is not left out when it is listed itself.
#pragma once
#include <sys/types.h>

#include <set>
#include <string>
#include <utility>

#include "shell/program.h"

struct LeftOutScan {
  std::set<std::pair<dev_t, ino_t>> listedFolders;  // every folder the update lists
  bool report = false;                              // --left-out: every path is kept
  std::string lines;                                // the report, a path a line
};

// Starts the scan: notes the folders listed (as the listing capture lists them), and whether
// every path is to be kept for the report (p.settings.leftOutFile).
void startLeftOutScan(Program& p, LeftOutScan& scan);
// Looks through one listed folder (a line of the list, or a folder of the tree) whose
// listing left something out: counts and the first few examples in p.settings.counts, every
// path in the report.
void scanLeftOut(Program& p, LeftOutScan& scan, const std::string& listedFolder);
// Writes the report to its place, whole (a path a line, the bytes the file system has),
// replacing what was there. Throws Failure naming it when it cannot be written.
void finishLeftOutScan(LeftOutScan& scan, const std::string& reportPath);
