// Placeholder until this module is written.
#include "update/extra_files.h"
#include "shell/failure.h"

void writeNameList(Program&) { fail("not built yet"); }
void searchExtraFiles(Program&) { fail("not built yet"); }
