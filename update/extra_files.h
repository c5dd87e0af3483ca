// The extra-file search: listed files the master directory lacks get added lines.
#pragma once
#include "shell/program.h"

// The master's name fields into "dir3info.txt" (sorted for memory type exactly 2).
void writeNameList(Program& p);
// The whole search; returns to the driver, which takes the finish path.
void searchExtraFiles(Program& p);
