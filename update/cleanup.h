// Deleting the update's temporary files through the command interpreter.
#pragma once
#include "base/work_file_names.h"
#include "shell/program.h"

void deleteTemporaryFiles(Program& p);

// Before an update: deletes what an interrupted run may have left (buckets, listings, sort
// intermediates, the sort's runs and the lookups' spill file), which this run would
// otherwise extend or read as its own, and fails when any of it is still there, or when a
// link stands where the commands write their messages (NULL), naming it and what to do.
void deleteLeftoverFiles(Program& p);

// Fails with "File already exists", naming the file, when a name in the current directory
// matches one of the work files that must be gone (goneBeforeUpdate, goneBeforeBucketBuild).
void requireNoneLeft(Program& p, WorkFileUse use);
