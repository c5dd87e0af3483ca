// qexupdate page: the catalogue written as one web page. The master directory is only
// read; the page is made in a temporary file beside the named one and renamed over it at
// the end, so a web server serves the old page or the new one, never half of one. This is
// the one output the program replaces instead of appending to.
#pragma once
#include <string>

#include "page/catalogue_page.h"
#include "shell/program.h"

struct PageRequest {
  std::string masterName = "MASTER.DIR";  // a DOS name, code page 437
  std::string outputPath;                 // a Linux path, as given
  std::string title = "Downloadable files";
  int categoryColumn = 77;
};

// Writes the page. Throws Failure when the master cannot be read or the page not written
// (the temporary file is then removed and an existing page stays as it was), CtrlBreak on a
// break. Returns the totals the page's heading shows. The temporary file is readable by its
// owner alone until it is renamed into place; partial pages an earlier job for the same
// page left (killed before it could remove its own) are removed first. An outputPath of "-"
// is standard output, written in pieces that end on line ends and in no temporary file.
PageSummary writePage(Program& p, const PageRequest& request);
// As above, and the number of bytes the page has.
PageSummary writePage(Program& p, const PageRequest& request, long long& bytesWritten);
