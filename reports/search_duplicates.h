// Menu item 2: lines of a master directory whose first 15 characters repeat.
#pragma once
#include "shell/program.h"

void searchDuplicates(Program& p);
