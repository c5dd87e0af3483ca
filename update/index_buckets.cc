// Placeholder until this module is written.
#include "update/index_buckets.h"
#include "shell/failure.h"

void buildIndexBuckets(Program&) { fail("not built yet"); }
std::string listingEntryName(std::string_view) { fail("not built yet"); }
std::string listingSizeText(std::string_view) { fail("not built yet"); }
std::string nameKey(std::string_view) { fail("not built yet"); }
std::string bucketFileName(const Program&, std::string_view) { fail("not built yet"); }
