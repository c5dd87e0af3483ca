// Menu item 3: the downloadable list, every line cut to 76 characters and each run of
// description lines moved behind the entry line that follows it, reversed.
#pragma once
#include "shell/program.h"

void createDownloadableList(Program& p);
