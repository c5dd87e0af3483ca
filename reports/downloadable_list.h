// Menu item 3: the downloadable list, every line cut to 76 characters and each run of
// description lines moved behind the entry line that follows it, reversed.
#pragma once
#include "shell/program.h"

void createDownloadableList(Program& p);
// The same, counting the lines it adds to the list as it writes them (for the summary of an
// unattended run, which then needs no second reading of the list). The count stands for
// what was added when the job returns; a job that fails leaves it at the lines gathered.
void createDownloadableList(Program& p, long& linesWritten);
