#include "update/listing_line.h"

namespace {

// A listing line with a "." put between base (columns 1 to 9) and extension (10 on, at
// most 30 characters), the form the name and the size are taken from.
std::string reshapedLine(std::string_view listingLine) {
  std::string reshaped(listingLine.substr(0, 9));
  reshaped += '.';
  if (listingLine.size() >= 10) reshaped += listingLine.substr(9, 30);
  return reshaped;
}

}  // namespace

// The filter keeps directory-entry lines and drops headers, "." entries, blank lines and
// the closing summary; every test compares with case.
bool isDirectoryEntryLine(std::string_view line) {
  if (line.size() >= 4 && line.compare(line.size() - 4, 4, "free") == 0) return false;
  if (line.compare(0, 3, "Vol") == 0) return false;
  if (line.compare(0, 3, "Dir") == 0) return false;
  if (!line.empty() && line[0] == '.') return false;
  return !line.empty();
}

std::string listingEntryName(std::string_view listingLine) {
  std::string reshaped = reshapedLine(listingLine);
  std::string name;
  for (char c : std::string_view(reshaped).substr(0, 13))
    if (c != ' ') name += c;
  return name;
}

std::string listingSizeText(std::string_view listingLine) {
  std::string reshaped = reshapedLine(listingLine);
  if (reshaped.size() < 16) return "";
  return reshaped.substr(15, 8);
}

bool isFolderLine(std::string_view listingLine) {
  return listingLine.size() >= 18 &&
         listingLine.substr(12, 8).find("<DIR>") != std::string_view::npos;
}
