// Placeholder until this module is written.
#include "update/merge_master.h"
#include "shell/failure.h"

void mergeMasterDirectory(Program&) { fail("not built yet"); }
void reportNotFound(Program&, std::string_view, std::string_view) { fail("not built yet"); }
