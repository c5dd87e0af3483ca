// Links from the page to the files: the folders of a directory list are read, and each
// entry of the catalogue takes a file of its name among them, the way the merge pairs
// entries with listed files.
#pragma once
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "shell/program.h"

struct ListedFile {
  std::string path;  // under the folders' common root, percent-encoded, "/" between names
  long long bytes = 0;
  bool taken = false;
};

// The files of the listed folders by their upper-case DOS names, each name's copies in the
// order of the list and, within a folder, in listing order.
struct ListedFiles {
  std::unordered_map<std::string, std::vector<ListedFile>> byName;
  // For a name listed more than once: the file each of its entries links to, in the master's
  // order ("" for none), and how many of them the page has taken.
  std::unordered_map<std::string, std::vector<std::string>> planned;
  std::unordered_map<std::string, std::size_t> plannedTaken;
};

// Reads the folders as the update lists them (the directory list, a DOS name, one folder a
// line taken whole; or with treeFolder, that folder and every folder under it) and the
// regular files of each whose names DOS can show, in listing order. A listed folder that is
// not there links nothing. Throws Failure when the list or a folder cannot be read.
ListedFiles listFolders(Program& p, const std::string& directoryList,
                        const std::string& treeFolder = {});

// The copies of a name listed more than once are paired with its entries as the merge pairs
// them: first every entry takes the first file of its name not yet taken with the entry's
// own size, then every entry still without one the first file not yet taken. entrySizes
// holds, for such names (upper case), the sizes of their entries in the master's order.
void planCopies(ListedFiles& files,
                const std::unordered_map<std::string, std::vector<long long>>& entrySizes);

// The file an entry of the catalogue links to, in the order the entries come: for a name
// planned by planCopies its entry's file; else a file of its name not yet taken with the
// entry's own size, or else the first of its name not yet taken. Empty when there is none;
// the file is then taken.
std::string takeListedFile(ListedFiles& files, std::string_view name, long long bytes);

// Percent-encoding of one name for an address: every byte but A-Z a-z 0-9 - . _ ~ as %XX.
std::string percentEncoded(std::string_view name);
