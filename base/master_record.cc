#include "base/master_record.h"

#include <algorithm>

#include "base/text_rules.h"

namespace {

// Characters from a 1-based column on, at most count of them; "" past the end.
std::string columns(std::string_view text, std::size_t column, std::size_t count) {
  if (column > text.size()) return "";
  return std::string(text.substr(column - 1, count));
}

// A length worked out from the category column; lengths are whole numbers, never negative.
std::size_t lengthFrom(float value) {
  long length = roundHalfEven(value);
  return length < 0 ? 0 : static_cast<std::size_t>(length);
}

constexpr std::string_view markerText =
    "  /***** was not found on the hard drive. ***********************************";
constexpr std::string_view placeholderDescription = "  <description unavailable>";
constexpr std::size_t keptTailLength = 190;

}  // namespace

std::string nameField(const MasterRecord& record) {
  return columns(record.text, 1, 13);
}

std::string sizeField(const MasterRecord& record) {
  return columns(record.text, 14, 8);
}

std::string tail(const MasterRecord& record) {
  return columns(record.text, 22, std::string_view::npos);
}

bool isDescriptionLine(std::string_view text) {
  return !text.empty() && text.back() == '.';
}

std::string padSize(std::string_view sizeText) {
  if (sizeText.size() >= 8) return std::string(sizeText.substr(sizeText.size() - 8));
  std::string padded(8 - sizeText.size(), ' ');  // a size text fits its room without a copy
  padded += sizeText;
  return padded;
}

std::string shortDate(std::string_view dateText) {
  std::string first = columns(dateText, 1, 6);
  std::string last(dateText.substr(dateText.size() - std::min<std::size_t>(2, dateText.size())));
  return first + last;
}

std::string rebuildEntryLine(std::string_view key, std::string_view sizeText,
                             std::string_view oldLine) {
  return std::string(key) + std::string(sizeText) + columns(oldLine, 22, keptTailLength);
}

std::string makeMarkerLine(std::string_view key, std::string_view sizeText,
                           std::string_view dateText, float categoryColumn) {
  std::string line = std::string(key) + std::string(sizeText) + "  " + std::string(dateText) +
                     std::string(markerText);
  // The marker ends where a three-letter category code would end.
  return line.substr(0, std::min(line.size(), lengthFrom(categoryColumn + 2)));
}

std::string makeAddedLine(std::string_view key, std::string_view sizeText,
                          std::string_view shortDateText, float categoryColumn,
                          std::string_view categoryCode) {
  std::string line = std::string(key) + std::string(sizeText) + "  " + std::string(shortDateText) +
                     std::string(placeholderDescription);
  // Cut or padded so that the category code always starts at the category column.
  line.resize(lengthFrom(categoryColumn - 1), ' ');
  return line + std::string(categoryCode);
}

std::string makeArchiveTextLine(std::string_view text) {
  std::string line = "  " + std::string(text.substr(0, archiveTextLineWidth));
  line.resize(shownDescriptionWidth, ' ');
  return line + ".";
}

std::string_view shownDescriptionText(std::string_view line) {
  if (line.size() == shownDescriptionWidth + 1 && line.back() == '.' &&
      line[shownDescriptionWidth - 1] == ' ')
    return line.substr(0, shownDescriptionWidth);
  return line;
}
