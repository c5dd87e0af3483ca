// The folders of a tree, for an update that lists a whole library instead of a directory
// list made once (which never sees a folder made later).
#pragma once
#include <string>
#include <vector>

// The folder and every folder under it, found now: each folder before the ones under it,
// the folders of one folder in the byte order of their names, a symbolic link to a folder
// not followed, each folder once. Names are taken as bytes, never read as DOS paths. Throws
// Failure naming the folder for one that cannot be read ("Permission denied", ...) and for a
// root that is not there or is no folder.
std::vector<std::string> listTreeFolders(const std::string& root);
