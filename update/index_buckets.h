// Index bucket files: the listing split by the first one or two characters of each name.
#pragma once
#include <string>
#include <string_view>

#include "shell/program.h"

// Splits p.settings.listingFileName ("diruinfo.txt" or "dir3info.txt") into bucket files,
// after deleting the buckets of the build before. Ends with closeAll.
void buildIndexBuckets(Program& p);
// The name blank-padded (or cut) to exactly 13 characters.
std::string nameKey(std::string_view name);
// "F", the first one or two characters of the key (by the index type), the bucket suffix.
std::string bucketFileName(const Program& p, std::string_view key);
