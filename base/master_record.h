// One line of a master directory and the three kinds of line the update writes.
#pragma once
#include <string>
#include <string_view>

// A master directory line, held without its line end.
struct MasterRecord {
  std::string text;
};

// Columns 1 to 13 (fewer when the line is shorter): the entry's lookup key.
std::string nameField(const MasterRecord& record);
// Columns 14 to 21.
std::string sizeField(const MasterRecord& record);
// Columns 22 on.
std::string tail(const MasterRecord& record);

// True when the last character is "."; false for an empty text.
bool isDescriptionLine(std::string_view text);
// The size text right-aligned in exactly 8 characters (a longer text keeps its last 8).
std::string padSize(std::string_view sizeText);
// mm-dd-yyyy to mm-dd-yy.
std::string shortDate(std::string_view dateText);

// Key, 8-character size, then columns 22 on of the old line, at most 190 of them.
std::string rebuildEntryLine(std::string_view key, std::string_view sizeText,
                             std::string_view oldLine);
// Key, size, two blanks, the fixed date and the marker text, cut to C + 2 characters.
std::string makeMarkerLine(std::string_view key, std::string_view sizeText,
                           std::string_view dateText, float categoryColumn);
// Key, size, two blanks, date, "  <description unavailable>" made exactly C - 1 long with the
// key and size in front, then the category code, which starts at column C.
std::string makeAddedLine(std::string_view key, std::string_view sizeText,
                          std::string_view shortDateText, float categoryColumn,
                          std::string_view categoryCode);

// Description lines made from the text lines of an archive's FILE_ID.DIZ. A text line that
// does not end in "." would be taken for an entry, and one that does would be taken as it
// ends: so every one is written alike, indented by two blanks, cut to
// archiveTextLineWidth and blank-padded to the 76 columns the downloadable list keeps,
// and closed by a "." in column 77, the mark of a description line that no reader sees (the
// list cuts it off, the page leaves it out). Its own last character is then only text.
inline constexpr std::size_t archiveTextLineWidth = 73;
inline constexpr std::size_t shownDescriptionWidth = 76;
std::string makeArchiveTextLine(std::string_view text);
// A description line as a reader sees it: a line of that form without its mark.
std::string_view shownDescriptionText(std::string_view line);
