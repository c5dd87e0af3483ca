// Menu item 1: the update dialogue and the pipeline driver.
#pragma once
#include <optional>
#include <string>

#include "shell/program.h"

void runUpdate(Program& p);

// True when the file a dialogue answer names is there and holds anything: a new file that
// does gets this run's lines behind what it has.
bool holdsLines(const std::string& dosName);

// The folder the update works in when this process may not make and delete files in it
// (its work files and results go there); nothing when it may.
std::optional<std::string> unwritableFolder();
