// DOS file names on a Linux file system, shared by qexupdate and doscmd: paths found
// without regard to letter case, either separator, ? and * patterns, and the 8.3 test.
//
// A DOS name is code page 437; Linux keeps names as UTF-8. The two meet here and nowhere
// else: a file on disk is found, matched and listed by its DOS name, and a new file named
// in code page 437 is made under its UTF-8 name.
#pragma once
#include <dirent.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

// The DOS name of a name on disk. ASCII stays as it is; valid UTF-8 whose characters are all
// in code page 437 (beyond ASCII, as the bytes from 128 up) becomes those bytes. A name that
// is not valid UTF-8 is taken as its bytes stand, raw code page 437, as a library copied
// byte for byte from DOS disks has its names. Nothing for UTF-8 that holds a character the
// code page lacks: DOS cannot name that file.
std::optional<std::string> dosNameOf(std::string_view diskName);
// The DOS name, or the bytes as they stand for a name that has none: how a name on disk is
// compared with DOS names and patterns.
std::string dosFormOf(std::string_view diskName);
// The name on disk for a new file named in code page 437: ASCII as it is, every byte from
// 128 up as the UTF-8 of its character. dosNameOf gives the DOS name back.
std::string diskNameOf(std::string_view dosName);

// The Linux path for a DOS path ("\" and "/" both separate). Each existing component is
// found by its DOS name without regard to case (an exact match of the bytes wins); a last
// component that does not exist is made under its disk name (diskNameOf). Throws Failure
// "Path not found" for a missing directory on the way, "Bad file name" for a name Linux
// cannot hold (an empty name, a zero byte). Only a name that is not there is missing: a
// folder on the way that may not be searched, or whose names cannot be read while another
// spelling is looked for (no permission, a read error, no descriptor left), throws the
// cause ("Permission denied", "Device I/O error", "Too many files") naming that path.
// With known names, a folder whose names are needed is read once and remembered: a process
// that makes many new files in one folder (a batch writing a piece per directory, the
// update writing its buckets) then reads it a fixed number of times instead of once per
// file. What is remembered must stay true: the process notes every file it makes there
// (noteMadeName) and forgets every folder when anything else may have changed one (a
// command it ran, a wait for the keeper, a file it renamed). A remembered name that is gone
// (deleted since) has the folder read afresh, so a deletion alone never misleads it.
struct KnownNames;
std::string resolveDosPath(std::string_view dosPath, KnownNames* known = nullptr);

// The names of the folders read so far, under their upper-cased DOS forms, by folder: by
// the folder itself (device and inode), so that every spelling of a path to it ("lib",
// "./LIB", "lib/../lib") meets the same names.
struct KnownNames {
  std::map<std::pair<std::uint64_t, std::uint64_t>,
           std::unordered_map<std::string, std::vector<std::string>>>
      folders;
  // The working folder as last looked at: it changes only when this process changes
  // folder, and is forgotten with the rest.
  std::optional<std::pair<std::uint64_t, std::uint64_t>> workingFolder;
};
// True when what is known says, without looking, that the working folder holds no file
// of the DOS name (a bare name, no folder) under any spelling: a new file may be made at
// once. False when it is there or not known.
bool knownToBeAbsent(const KnownNames& known, std::string_view dosName);
// A file this process has just made at the Linux path: its folder now holds the name.
void noteMadeName(KnownNames& known, const std::string& path);
// Forgets every folder: after names were renamed, or another process ran or may have.
void forgetKnownNames(KnownNames& known);

// A DOS pattern against a DOS name, without regard to case: "?" is exactly one character
// of the blank-padded 8-character base (or 3-character extension), "*" any run. The base is
// what stands before the last dot, so "f??tqex.tmp" matches FCOTQEX.TMP and FA.TQEX.TMP.
bool matchesDosPattern(std::string_view pattern, std::string_view name);

// True when a DOS name can be shown as an 8.3 entry of a listing: 1 to 8 characters of
// base, at most one dot and 0 to 3 of extension, no blank and no character DOS refuses.
bool isShortDosName(std::string_view name);

// The names on disk in a directory (given as a Linux path) whose DOS forms match a DOS
// pattern, in listing order (by the upper-cased DOS form, then by the bytes). Throws
// "Path not found" for a directory that is not there, and the cause for one that cannot be
// opened or read to its end.
std::vector<std::string> matchingNames(const std::string& directory, std::string_view pattern);
// The same from a folder already open, read from where its stream stands (a listing reads
// the folder and looks at its entries through one opening). Throws the cause of a read
// that fails part way.
std::vector<std::string> matchingNamesIn(DIR* stream, const std::string& directory,
                                         std::string_view pattern);
