// Placeholder until this module is written.
#include "reports/downloadable_list.h"
#include "shell/failure.h"

void createDownloadableList(Program&) { fail("not built yet"); }
