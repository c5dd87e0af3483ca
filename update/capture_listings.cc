// Placeholder until this module is written.
#include "update/capture_listings.h"
#include "shell/failure.h"

void captureListings(Program&) { fail("not built yet"); }
void filterListings(Program&) { fail("not built yet"); }
