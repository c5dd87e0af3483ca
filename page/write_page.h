// qexupdate page: the catalogue written as one web page (and, when asked, as JSON and as a
// feed of the new files). The master directory is only read, once; each file is made in a
// temporary file beside the named one and renamed over it at the end, so a web server
// serves the old page or the new one, never half of one. This is the one output the
// program replaces instead of appending to.
#pragma once
#include <string>

#include "page/catalogue_page.h"
#include "shell/program.h"

struct PageRequest {
  std::string masterName = "MASTER.DIR";  // a DOS name, code page 437
  std::string outputPath;                 // a Linux path, as given
  std::string title = "Downloadable files";
  int categoryColumn = 77;
  int newDays = 30;           // an entry this many days old or newer is new
  std::string directoryList;  // a DOS name; empty for no links
  std::string treeFolder;     // --tree: a Linux path, in place of the directory list
  std::string linkBase;       // UTF-8, what every link starts with
  std::string jsonPath;       // Linux paths, empty for none: the catalogue as JSON
  std::string feedPath;       // and the new files as a feed
};

// Writes the page, and the JSON and the feed when asked for, in one reading of the master;
// each is made beside its name and renamed over it. Throws Failure when the master cannot
// be read or a file not written (the temporary files are then removed and the files there
// stay as they were), CtrlBreak on a break. Returns the totals the page's heading shows. A
// temporary file is readable by its owner alone until it is renamed into place; partial
// files an earlier job for the same names left (killed before it could remove its own) are
// removed first. An outputPath of "-" is standard output, written in pieces that end on line
// ends and in no temporary file.
PageSummary writePage(Program& p, const PageRequest& request);
// As above, and the number of bytes the page has.
PageSummary writePage(Program& p, const PageRequest& request, long long& bytesWritten);
