// The extra-file search: listed files the master directory lacks get added lines.
#pragma once
#include <memory>
#include <optional>
#include <string>

#include "shell/program.h"

// The master's name fields into "dir3info.txt" (sorted for memory type exactly 2).
void writeNameList(Program& p);
// The whole search; returns to the driver, which takes the finish path.
void searchExtraFiles(Program& p);

// Where a listed file is on disk: its name found again in the folders of the directory list
// as the listing capture reads them, the listing's occurrence'th line of the name (from 0)
// in list order. The finder keeps what it has read for the next name.
struct ListedFileFinder;
std::shared_ptr<ListedFileFinder> newListedFileFinder();
// The Linux path of the listed file of the key (a 13-character name key), or nothing.
std::optional<std::string> findListedFile(Program& p, ListedFileFinder& finder,
                                          const std::string& key, long occurrence = 0);
