// Listing every directory of the directory list, and filtering the joined listing.
#pragma once
#include "shell/program.h"

// Writes and runs "updir347.bat"; leaves "dir2info.txt" and "NULL".
void captureListings(Program& p);
// Keeps the directory-entry lines in "diruinfo.txt", sorted for memory type exactly 2.
void filterListings(Program& p);
// Sorts a listing file through the command interpreter: renamed to the sort file, typed
// through the sort filter back under its own name, the sort file deleted.
void sortListing(Program& p, const char* listingFile, const char* sortFile);
