// Fuzzes the description reader: the bytes of a FILE_ID.DIZ to the catalogue's lines. The
// description and each text line hold no control byte and no blank at their end, there are
// never more lines than asked for, a text line is never longer than it may be and the last
// is never blank; the described entry keeps its category code at column C, and every text
// line is a description line that shows its text alone.
//
// Input: the lines wanted (a byte, 1 to 21), the category column (a byte, 20 to 200), then
// the bytes of the FILE_ID.DIZ.
#include <string>
#include <string_view>

#include "base/master_record.h"
#include "fuzz/fuzz_check.h"
#include "update/archive_description.h"

namespace {

bool holdsControlByte(std::string_view text) {
  for (char c : text)
    if (static_cast<unsigned char>(c) < 32 || c == 127) return true;
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  if (size < 2) return 0;
  int linesWanted = 1 + data[0] % maxArchiveTextLines;
  int column = 20 + data[1] % 181;
  std::string_view diz(reinterpret_cast<const char*>(data + 2), size - 2);
  std::string where = shownBytes(diz);
  std::optional<ArchiveText> text = textFromDiz(diz, linesWanted);
  checkRule(text.has_value() == descriptionFromDiz(diz).has_value(),
            "the description alone is there exactly when the text is", where);
  if (!text) return 0;
  const std::string& description = text->description;
  checkRule(!description.empty() && description.front() != ' ' && description.back() != ' ',
            "a description holds more than blanks and none at its ends", where);
  checkRule(!holdsControlByte(description), "a description holds no control byte", where);
  checkRule(static_cast<int>(text->lines.size()) < linesWanted,
            "no more lines than asked for, the description included", where);
  checkRule(text->lines.empty() || text->lines.back().find_first_not_of(' ') != std::string::npos,
            "the last text line is not blank", where);
  for (const std::string& line : text->lines) {
    checkRule(line.size() <= archiveTextLineWidth, "a text line is cut to its width", where);
    checkRule(line.empty() || line.back() != ' ', "a text line has no blank at its end", where);
    checkRule(!holdsControlByte(line), "a text line holds no control byte", where);
    std::string catalogued = makeArchiveTextLine(line);
    checkRule(isDescriptionLine(catalogued), "a text line is a description line", where);
    std::string shown = "  " + line;
    shown.resize(shownDescriptionWidth, ' ');
    checkRule(shownDescriptionText(catalogued) == shown, "a text line shows its text alone", where);
  }
  std::string entry = makeDescribedAddedLine(std::string(13, 'N'), "     123", "01-02-03",
                                             static_cast<float>(column), "UPL", description);
  checkRule(entry.size() == static_cast<std::size_t>(column - 1) + 3 &&
                entry.compare(static_cast<std::size_t>(column - 1), 3, "UPL") == 0,
            "the category code starts at column C", where);
  checkRule(!isDescriptionLine(entry), "a described entry is an entry", where);
  return 0;
}
