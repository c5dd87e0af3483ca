// Menu item 2: entries of a master directory whose names repeat, and description lines whose
// first 15 characters repeat.
#pragma once
#include "shell/program.h"

void searchDuplicates(Program& p);
