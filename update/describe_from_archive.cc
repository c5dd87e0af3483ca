/*
 * Turns a listed file's archive into catalogue text in three steps: find its path, read it in the
 * sandbox, split the text into a description and further lines. The merge comes in through
 * fillPlaceholder, the extra-file search through describeListedFile. Both pass an
 * ArchiveDescriber, whose sandbox and finder carry over from one file to the next.
 */
#include "update/describe_from_archive.h"

#include <sys/stat.h>

#include <cstring>

#include "base/master_record.h"
#include "base/shown_name.h"
#include "base/text_rules.h"

namespace {

constexpr std::string_view placeholder = "<description unavailable>";
constexpr std::size_t descriptionColumn = 32;  // two blanks, then the text
// The warnings of one run named one by one; the rest are counted.
constexpr std::size_t warningsKept = 1000;

// The counter goes up for each archive warned of, the list only up to its limit: the 1001st is
// counted but not named.
void warnOf(Program& p, const std::string& path, const std::string& what) {
  UpdateCounts& counts = p.settings.counts;
  ++counts.archivesUnread;
  if (counts.archiveWarnings.size() < warningsKept)
    counts.archiveWarnings.push_back("the archive " + shownName(path) + " " + what +
                                     "; its line keeps <description unavailable>");
}

// The length of the part before column C: 79 for column 80. A negative result becomes 0, since
// callers cast it to an unsigned size.
long columnLength(float categoryColumn) {
  long length = roundHalfEven(categoryColumn - 1);
  return length < 0 ? 0 : length;
}

}  // namespace

std::optional<ArchiveText> describeListedFile(Program& p, ArchiveDescriber& describer,
                                              const std::string& key, long occurrence) {
  if (!describer.finder) describer.finder = newListedFileFinder();
  std::optional<std::string> path = findListedFile(p, *describer.finder, key, occurrence);
  if (!path) return std::nullopt;
  struct stat info;
  long long size = stat(path->c_str(), &info) == 0 ? static_cast<long long>(info.st_size) : 0;
  ArchiveReading reading =
      readInSandbox(p, describer.sandbox, ArchiveTask::readDescription, *path, size);
  if (reading.verdict == ArchiveVerdict::unreadable)
    warnOf(p, *path, std::string("cannot be read (") + std::strerror(reading.error) + ")");
  else if (reading.verdict == ArchiveVerdict::overLimit)
    warnOf(p, *path, "was given up: " + reading.text);
  // Must come before textFromDiz: for overLimit, reading.text holds the reason for giving up, not
  // a description.
  if (reading.verdict != ArchiveVerdict::sound) return std::nullopt;
  return textFromDiz(reading.text, p.settings.archiveTextLines);
}

std::vector<std::string> linesAboveEntry(const ArchiveText& text) {
  std::vector<std::string> lines;
  for (auto line = text.lines.rbegin(); line != text.lines.rend(); ++line)
    lines.push_back(makeArchiveTextLine(*line));
  return lines;
}

bool hasPlaceholderDescription(std::string_view line, float categoryColumn) {
  auto end = static_cast<std::size_t>(columnLength(categoryColumn));
  // Keeps both substr arguments in range: a line under 31 characters would make it throw, and a
  // smaller end would wrap the count. For column 80 the field is 48 characters from index 31.
  if (line.size() < descriptionColumn - 1 || end < descriptionColumn) return false;
  std::string_view field = line.substr(descriptionColumn - 1, end - (descriptionColumn - 1));
  std::size_t first = field.find_first_not_of(' ');
  if (first == std::string_view::npos) return false;
  return field.substr(first, field.find_last_not_of(' ') - first + 1) == placeholder;
}

std::string withDescription(std::string_view line, float categoryColumn,
                            std::string_view description) {
  auto end = static_cast<std::size_t>(columnLength(categoryColumn));
  std::string filled(line.substr(0, descriptionColumn - 1));
  filled.resize(descriptionColumn - 1, ' ');
  filled += "  " + std::string(description);
  // Cuts or pads so that the category stays in its column: with column 80, 46 characters of
  // description fit after the 31 fixed columns and two blanks.
  filled.resize(end, ' ');
  if (line.size() > end) filled += line.substr(end);
  return filled;
}

void fillPlaceholder(Program& p, ArchiveDescriber& describer, const std::string& listedKey,
                     std::string& line, std::vector<std::string>& above) {
  // Cleared before the early returns, so that a caller reusing the vector never writes an earlier
  // entry's lines above this one.
  above.clear();
  float column = p.settings.categoryOffset + 1;
  if (!p.settings.describeAddedFiles || !hasPlaceholderDescription(line, column)) return;
  std::optional<ArchiveText> text = describeListedFile(p, describer, listedKey);
  if (!text) return;
  line = withDescription(line, column, text->description);
  above = linesAboveEntry(*text);
  ++p.settings.counts.descriptionsFilled;
}
