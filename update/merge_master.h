// The merge: the master directory rewritten into the new file with current sizes.
#pragma once
#include <string_view>

#include "shell/program.h"

void mergeMasterDirectory(Program& p);
// The not-found step of one entry line: screen rows, "fnfound.lst", the marker line.
void reportNotFound(Program& p, std::string_view key, std::string_view sizeText);
