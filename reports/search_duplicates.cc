// Placeholder until this module is written.
#include "reports/search_duplicates.h"
#include "shell/failure.h"

void searchDuplicates(Program&) { fail("not built yet"); }
