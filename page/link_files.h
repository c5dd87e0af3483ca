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
};

// Reads the directory list (a DOS name, one folder a line as the update takes them) and the
// regular files of each folder whose names DOS can show. Throws Failure when the list or a
// folder cannot be read.
ListedFiles listFolders(Program& p, const std::string& directoryList);

// The file an entry of the catalogue links to, in the order the entries come: first a file
// of its name not yet taken with the entry's own size, else the first of its name not yet
// taken. Empty when there is none; the file is then taken.
std::string takeListedFile(ListedFiles& files, std::string_view name, long long bytes);

// Percent-encoding of one name for an address: every byte but A-Z a-z 0-9 - . _ ~ as %XX.
std::string percentEncoded(std::string_view name);
