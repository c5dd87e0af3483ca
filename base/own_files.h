// The update's own files: what it makes and reads in its working folder, which a listing of
// that folder leaves out, for none of them is a file of the library. qexupdate names the
// files of its dialogue to doscmd in an environment variable; the work files have fixed
// names.
#pragma once
#include <string>
#include <string_view>
#include <vector>

// The variable that holds the dialogue's file names (master directory, directory list, new
// file), as the dialogue gave them, joined by "|".
inline constexpr const char* ownFilesVariable = "DOSCMD_OWN_FILES";

// The variable's value for the names. "|" is a character no DOS name holds; a name holding
// one could not be told from two names and is left out.
std::string ownFilesValue(const std::vector<std::string>& names);
// The names a value holds, empty ones left out.
std::vector<std::string> ownFileNames(std::string_view value);

// True for a DOS name that one of the update's work files has: its batch file, listing
// pieces, listings, sort files, index buckets, command output file and not-found list.
bool isUpdateWorkFile(std::string_view dosName);
