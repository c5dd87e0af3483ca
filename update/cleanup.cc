// Placeholder until this module is written.
#include "update/cleanup.h"
#include "shell/failure.h"

void deleteTemporaryFiles(Program&) { fail("not built yet"); }
