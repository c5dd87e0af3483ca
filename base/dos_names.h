// DOS file names on a Linux file system, shared by qexupdate and doscmd: paths found
// without regard to letter case, either separator, ? and * patterns, and the 8.3 test.
#pragma once
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// The Linux path for a DOS path ("\" and "/" both separate). Each existing component is
// found without regard to case (an exact match wins); a last component that does not exist
// is kept as given, so a new file is made with the name as given. Throws Failure
// "Path not found" for a missing directory on the way, "Bad file name" for a name Linux
// cannot hold (an empty name, a zero byte).
// With known names, a folder whose names are needed is read once and remembered: a process
// that makes many new files in one folder (a batch writing a piece per directory) then
// reads it a fixed number of times instead of once per file.
struct KnownNames;
std::string resolveDosPath(std::string_view dosPath, KnownNames* known = nullptr);

// The names of the folders read so far, by folder, under their upper-cased form.
struct KnownNames {
  std::unordered_map<std::string, std::unordered_map<std::string, std::vector<std::string>>>
      folders;
};
// A file this process has just made at the Linux path: its folder now holds the name.
void noteMadeName(KnownNames& known, const std::string& path);
// Forgets every folder: after names were deleted or renamed, or another process ran.
void forgetKnownNames(KnownNames& known);

// A DOS pattern against a file name, without regard to case: "?" is exactly one character
// of the blank-padded 8-character base (or 3-character extension), "*" any run. The base is
// what stands before the last dot, so "f??tqex.tmp" matches FCOTQEX.TMP and FA.TQEX.TMP.
bool matchesDosPattern(std::string_view pattern, std::string_view name);

// True when a Linux name can be shown as an 8.3 entry of a listing: 1 to 8 characters of
// base, at most one dot and 0 to 3 of extension, no blank and no character DOS refuses.
bool isShortDosName(std::string_view name);

// The names in a directory (given as a Linux path) that match a DOS pattern, sorted.
std::vector<std::string> matchingNames(const std::string& directory, std::string_view pattern);
