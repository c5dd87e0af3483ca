// Deleting the update's temporary files through the command interpreter.
#pragma once
#include <initializer_list>

#include "shell/program.h"

void deleteTemporaryFiles(Program& p);

// Before an update: deletes what an interrupted run may have left (buckets, listings, sort
// intermediates), which this run would otherwise extend or read as its own, and fails when
// any of it is still there.
void deleteLeftoverFiles(Program& p);

// Fails with "File already exists", naming the file, when a name in the current directory
// matches one of the DOS patterns.
void requireNoneLeft(Program& p, std::initializer_list<const char*> patterns);
