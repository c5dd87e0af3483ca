// Listing every directory of the directory list, and filtering the joined listing.
#pragma once
#include <string>
#include <string_view>

#include "shell/program.h"

// Writes and runs "updir347.bat"; leaves "dir2info.txt" and "NULL". A list that names no
// folder fails with noFolderMessage once the batch has run, since no listing can come of it.
void captureListings(Program& p);
// How many folders the directory list names, a line each (on the directory list's channel,
// which it closes again). Fails as opening and reading it fails.
long countListedFolders(Program& p, std::string_view listName);
// A folder a listing or the directory list names, as a warning shows it: as it is on the
// file system (UTF-8, control bytes as "?"), or a folder in code page 437 as its characters.
std::string shownFolder(std::string_view folder);
// "DIRLIST names no folder", with the list's name as given.
std::string noFolderMessage(std::string_view listName);
// Keeps the directory-entry lines in "diruinfo.txt", sorted for memory type exactly 2.
void filterListings(Program& p);
// Sorts a listing file through the command interpreter: renamed to the sort file, typed
// through the sort filter back under its own name, the sort file deleted.
void sortListing(Program& p, const char* listingFile, const char* sortFile);
