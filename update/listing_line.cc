#include "update/listing_line.h"

// The filter keeps directory-entry lines and drops headers, "." entries, blank lines and
// the closing summary; every test compares with case.
bool isDirectoryEntryLine(std::string_view line) {
  if (line.size() >= 4 && line.compare(line.size() - 4, 4, "free") == 0) return false;
  if (line.compare(0, 3, "Vol") == 0) return false;
  if (line.compare(0, 3, "Dir") == 0) return false;
  if (!line.empty() && line[0] == '.') return false;
  return !line.empty();
}

// The name and the size are taken from the line as if a "." stood between its base
// (columns 1 to 9) and its extension (10 on): the name is the first 13 characters of that
// form without blanks, the size its characters 16 to 23, which are the line's 15 to 22.
// Both are read off the line itself, with no copy of that form.
std::string listingEntryName(std::string_view listingLine) {
  std::string name;
  auto takeNonBlanks = [&](std::string_view part) {
    for (char c : part)
      if (c != ' ') name += c;
  };
  takeNonBlanks(listingLine.substr(0, 9));
  name += '.';
  if (listingLine.size() >= 10) takeNonBlanks(listingLine.substr(9, 3));
  return name;
}

std::string listingSizeText(std::string_view listingLine) {
  if (listingLine.size() < 15) return "";
  return std::string(listingLine.substr(14, 8));
}

bool isFolderLine(std::string_view listingLine) {
  return listingLine.size() >= 18 &&
         listingLine.substr(12, 8).find("<DIR>") != std::string_view::npos;
}
