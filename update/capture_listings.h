// Listing every directory of the directory list, and filtering the joined listing.
#pragma once
#include "shell/program.h"

// Writes and runs "updir347.bat"; leaves "dir2info.txt" and "NULL".
void captureListings(Program& p);
// Keeps the directory-entry lines in "diruinfo.txt", sorted for memory type exactly 2.
void filterListings(Program& p);
