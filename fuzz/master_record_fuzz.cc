// Fuzzes the master directory line builders and field readers on any texts: the fields
// cut a line into its columns, the size is always 8 wide, rebuilt and marker lines keep
// what they promise, and an added line's category code always starts at column C.
//
// Input: the category column C (a byte), a byte whose low bit adds half a column, then key,
// size, old line (also the date) and category code, separated by zero bytes.
#include <algorithm>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "base/master_record.h"
#include "fuzz/fuzz_check.h"

namespace {

constexpr std::size_t keptTail = 190;  // columns of the old line an entry keeps, from 22 on
const std::string placeholder = "  <description unavailable>";

std::string_view pieceOr(const std::vector<std::string_view>& pieces, std::size_t i) {
  return i < pieces.size() ? pieces[i] : std::string_view();
}

std::string joined(std::initializer_list<std::string_view> parts) {
  std::string text;
  for (std::string_view part : parts) text += part;
  return text;
}

// The text cut, or blank-padded, to exactly the length.
std::string sizedTo(std::string text, std::size_t length) {
  text.resize(length, ' ');
  return text;
}

void checkFields(std::string_view line) {
  MasterRecord record{std::string(line)};
  std::string name = nameField(record), size = sizeField(record), rest = tail(record);
  std::string where = shownBytes(line);
  checkRule(name == line.substr(0, 13), "the name field is columns 1 to 13", where);
  checkRule(size == (line.size() > 13 ? line.substr(13, 8) : ""),
            "the size field is columns 14 to 21", where);
  checkRule(name + size + rest == line, "the three fields are the whole line", where);
  checkRule(isDescriptionLine(line) == (!line.empty() && line.back() == '.'),
            "a description line ends in a dot", where);
}

void checkSizeAndDate(std::string_view size, std::string_view date) {
  std::string padded = padSize(size);
  checkRule(padded.size() == 8, "a padded size is 8 wide", shownBytes(size));
  checkRule(padded == (size.size() <= 8 ? std::string(8 - size.size(), ' ') + std::string(size)
                                        : std::string(size.substr(size.size() - 8))),
            "a size is right-aligned, or keeps its last 8", shownBytes(size));
  std::string shortened = shortDate(date);
  checkRule(shortened.size() <= 8, "a short date is at most 8 long", shownBytes(date));
  if (date.size() == 10)
    checkRule(shortened == joined({date.substr(0, 6), date.substr(8)}),
              "mm-dd-yyyy becomes mm-dd-yy", shownBytes(date));
}

void checkBuiltLines(std::string_view key, std::string_view size, std::string_view old,
                     float column, bool wholeColumn, std::string_view code) {
  std::string where = "key " + shownBytes(key) + " size " + shownBytes(size) + " old " +
                      shownBytes(old) + " code " + shownBytes(code) + " column " +
                      std::to_string(column);
  std::string rebuilt = rebuildEntryLine(key, size, old);
  checkRule(rebuilt == joined({key, size, old.size() > 21 ? old.substr(21, keptTail) : ""}),
            "an entry is key, size and at most 190 columns of the old line from 22 on", where);

  // The marker's own text is the same for every line: the whole line of empty parts, less
  // its two blanks.
  static const std::string emptyMarker = makeMarkerLine("", "", "", 1000);
  checkRule(emptyMarker.starts_with("  ") && emptyMarker.size() > 2,
            "a marker line has two blanks before the date, then its text");
  std::string markerFull = joined({key, size, "  ", old, std::string_view(emptyMarker).substr(2)});
  std::string marker = makeMarkerLine(key, size, old, column);
  checkRule(markerFull.starts_with(marker), "a marker line is a start of its whole text", where);
  std::string added = makeAddedLine(key, size, old, column, code);
  checkRule(added.ends_with(code), "an added line ends in the category code", where);
  if (!wholeColumn) return;

  auto c = static_cast<std::size_t>(column);
  checkRule(marker.size() == std::min(markerFull.size(), c + 2),
            "a marker line is cut to C + 2 characters", where);
  // Whatever the key and size, the category code starts at column C.
  std::size_t front = c >= 1 ? c - 1 : 0;
  checkRule(
      added == sizedTo(joined({key, size, "  ", old, placeholder}), front) + std::string(code),
      "an added line is its text made C - 1 long, then the category code", where);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  if (size < 2) return 0;
  bool wholeColumn = (data[1] & 1) == 0;
  float column = static_cast<float>(data[0]) + (wholeColumn ? 0.0f : 0.5f);
  std::string_view rest(reinterpret_cast<const char*>(data + 2), size - 2);
  std::vector<std::string_view> pieces = splitAt(rest, '\0');
  std::string_view key = pieceOr(pieces, 0), sizeText = pieceOr(pieces, 1),
                   old = pieceOr(pieces, 2), code = pieceOr(pieces, 3);

  checkFields(rest);
  checkFields(old);
  checkSizeAndDate(sizeText, old);
  checkBuiltLines(key, sizeText, old, column, wholeColumn, code);
  // As the update builds them: the key's 13 columns and the padded size, so that the fields
  // read back what was put in.
  std::string entryKey = sizedTo(std::string(key), 13), entrySize = padSize(sizeText);
  checkBuiltLines(entryKey, entrySize, old, column, wholeColumn, code);
  if (column >= 22) {
    MasterRecord added{makeAddedLine(entryKey, entrySize, old, column, code)};
    checkRule(nameField(added) == entryKey && sizeField(added) == entrySize,
              "an added line's fields are its key and size", shownBytes(added.text));
  }
  return 0;
}
