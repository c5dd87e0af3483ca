// ListingLine: one line of a directory listing as the update reads it. The listing
// command writes the base name in columns 1 to 8, the extension in 10 to 12 and the size
// within 15 to 22; the filter keeps the directory-entry lines, and the bucket build and the
// extra-file search take the name and the size from them.
#pragma once
#include <string>
#include <string_view>

// A line the filter keeps (blanks already trimmed): not empty, not a volume or directory
// header, not a "." entry, not the closing summary that ends in "free". Compared with case.
bool isDirectoryEntryLine(std::string_view line);
// The file name of a directory-entry line: base, ".", extension, blanks removed.
std::string listingEntryName(std::string_view listingLine);
// A directory-entry line of a subdirectory: "<DIR>" within columns 13 to 20, where a file's
// size stands.
bool isFolderLine(std::string_view listingLine);
// Columns 15 to 22 of a directory-entry line, blanks kept (at most 8 characters).
std::string listingSizeText(std::string_view listingLine);
