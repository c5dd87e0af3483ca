// Placeholder until this module is written.
#include "update/run_update.h"
#include "shell/failure.h"

void runUpdate(Program&) { fail("not built yet"); }
