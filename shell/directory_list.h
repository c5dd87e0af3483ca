// The folders an update lists: the lines of the directory list, each one folder taken whole,
// or every folder of a tree; each folder once.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "shell/program.h"

struct ListedFolders {
  std::vector<std::string> folders;  // in list order, as written (or as the tree gives them)
  long blankLines = 0;               // lines of the list with nothing on them, skipped
  long repeated = 0;                 // lines naming a folder an earlier line named
};

// The lines of a directory list's bytes: only a line end (CR LF, LF or CR) ends one, so
// commas, quotes and blanks are part of the name; a Ctrl-Z ends the list only as its last
// byte. Empty lines are counted and skipped.
ListedFolders splitDirectoryList(std::string_view bytes);

// The folders the update lists: with p.settings.treeFolder, that folder and every folder
// under it; else the lines of the directory list, read on the channel given (which is
// closed again). A line naming a folder that an earlier line named (another
// spelling, a trailing slash, a link to it) is left out. Fails as opening and reading the
// list (or the tree) fails.
ListedFolders readListedFolders(Program& p, int channel);

// The Linux path a listed folder stands for, as the listing command finds it: the line
// exactly as written when that is an existing folder, else its DOS reading ("\" a
// separator, letter case not counting). Empty when it is not there; throws Failure naming
// the line for one that cannot be looked at (too long, no permission on the way).
std::string listedFolderPath(const std::string& line);
