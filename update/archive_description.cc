#include "update/archive_description.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "base/cp437.h"
#include "base/master_record.h"
#include "base/scope_exit.h"
#include "base/text_rules.h"

namespace {

constexpr std::string_view dizName = "FILE_ID.DIZ";

bool isTopLevelDiz(archive_entry* entry) {
  if (archive_entry_filetype(entry) != AE_IFREG) return false;
  const char* name = archive_entry_pathname(entry);  // none when the name cannot be converted
  if (!name) return false;
  std::string_view path = name;
  while (path.substr(0, 2) == "./") path.remove_prefix(2);
  return sameIgnoringCase(path, dizName);
}

// True where passing over an entry only moves the read position: ZIP (by its central
// directory), LHA and tar, each straight from the file. Anywhere else the entry, or the
// stream it lies in, is decompressed to get past it.
bool passingOverSeeks(archive* a) {
  if (archive_filter_count(a) != 1) return false;  // a compressed stream
  int format = archive_format(a) & ARCHIVE_FORMAT_BASE_MASK;
  return format == ARCHIVE_FORMAT_ZIP || format == ARCHIVE_FORMAT_LHA ||
         format == ARCHIVE_FORMAT_TAR;
}

// Gets past an entry without keeping its data. libarchive 3.6's 7-Zip reader can lose its
// place in a compressed folder when it skips an entry whose size is a multiple of 64 KiB, so
// there the data is read through and dropped, which decompresses what skipping would.
bool passOver(archive* a) {
  if ((archive_format(a) & ARCHIVE_FORMAT_BASE_MASK) != ARCHIVE_FORMAT_7ZIP)
    return archive_read_data_skip(a) >= ARCHIVE_WARN;
  for (;;) {
    const void* block = nullptr;
    std::size_t size = 0;
    la_int64_t offset = 0;
    int status = archive_read_data_block(a, &block, &size, &offset);
    if (status == ARCHIVE_EOF) return true;
    if (status < ARCHIVE_WARN) return false;
  }
}

// The FILE_ID.DIZ entry's data, or why there is none: encrypted, damaged or too large. At
// most maxDescriptionFileBytes and one byte more are ever decompressed; the text is gathered
// piece by piece, as most are a few hundred bytes.
ArchiveReading dizText(archive* a, archive_entry* entry, const ArchiveFile& file) {
  ArchiveReading reading;
  if (archive_entry_is_data_encrypted(entry)) {
    reading.verdict = ArchiveVerdict::encrypted;
    return reading;
  }
  reading.verdict = ArchiveVerdict::noDescription;
  if (archive_entry_size_is_set(entry) &&
      archive_entry_size(entry) > static_cast<la_int64_t>(maxDescriptionFileBytes))
    return reading;
  std::string text;
  char piece[4096];
  for (;;) {
    // Up to one byte beyond the limit: that byte says the entry is too large.
    std::size_t wanted = std::min(sizeof piece, maxDescriptionFileBytes + 1 - text.size());
    la_ssize_t got = archive_read_data(a, piece, wanted);
    if (got < 0) return failedReading(a, file, true);  // damaged, or encrypted after all
    if (got == 0) {                                    // the end, its checksum found right
      reading.verdict = ArchiveVerdict::sound;
      reading.text = std::move(text);
      return reading;
    }
    text.append(piece, static_cast<std::size_t>(got));
    if (text.size() > maxDescriptionFileBytes) return reading;
  }
}

// A FILE_ID.DIZ written on a machine of today is UTF-8: one that is valid UTF-8 and holds a
// character beyond ASCII is taken as such and brought into the catalogue's code page 437,
// so that the catalogue holds one encoding. Any other text (code page 437 mostly, whose
// bytes above 127 are hardly ever valid UTF-8) stands as it is. A character the code page
// lacks becomes "?", and so does one it shows only at a control byte (a smiley, say), which
// a text line cannot hold. A byte order mark at the start is dropped.
std::string inCodePage437(std::string_view text) {
  bool beyondAscii = false;
  for (std::size_t position = 0; position < text.size();) {
    std::optional<char32_t> character = decodeUtf8(text, position);
    if (!character) return std::string(text);
    if (*character >= 0x80) beyondAscii = true;
  }
  if (!beyondAscii) return std::string(text);
  std::string out;
  out.reserve(text.size());
  for (std::size_t position = 0; position < text.size();) {
    char32_t character = *decodeUtf8(text, position);
    if (character < 0x80) {
      out += static_cast<char>(character);
    } else if (character == 0xfeff && out.empty()) {
      continue;
    } else {
      std::optional<unsigned char> byte = unicodeToCp437(character);
      out += byte && *byte >= 0x80 ? static_cast<char>(*byte) : '?';
    }
  }
  return out;
}

}  // namespace

std::optional<ArchiveText> textFromDiz(std::string_view dizBytes, int linesWanted) {
  std::string converted = inCodePage437(dizBytes);
  std::string_view dizText = converted;
  std::optional<ArchiveText> text;
  std::size_t start = 0;
  while (start < dizText.size()) {
    std::size_t end = dizText.find_first_of("\r\n", start);
    if (end == std::string_view::npos) end = dizText.size();
    std::string line(dizText.substr(start, end - start));
    // CR LF ends one line; a lone CR or LF ends one too.
    start = end + (dizText.substr(end, 2) == "\r\n" ? 2 : 1);
    for (char& c : line) {
      unsigned char byte = static_cast<unsigned char>(c);
      if (byte < 32 || byte == 127) c = ' ';
    }
    std::size_t first = line.find_first_not_of(' ');
    std::size_t last = line.find_last_not_of(' ');
    if (!text) {
      if (first == std::string::npos) continue;
      text.emplace();
      text->description = line.substr(first, last - first + 1);
    } else if (static_cast<int>(text->lines.size()) + 1 < linesWanted) {
      // Cut to its width, then without the blanks the cut may leave at its end.
      line.resize(last == std::string::npos ? 0 : std::min(last + 1, archiveTextLineWidth));
      line.erase(line.find_last_not_of(' ') + 1);
      text->lines.push_back(std::move(line));
    } else {
      break;
    }
  }
  while (text && !text->lines.empty() &&
         text->lines.back().find_first_not_of(' ') == std::string::npos)
    text->lines.pop_back();
  return text;
}

std::optional<std::string> descriptionFromDiz(std::string_view dizBytes) {
  std::optional<ArchiveText> text = textFromDiz(dizBytes, 1);
  if (!text) return std::nullopt;
  return text->description;
}

ArchiveReading readFileIdDiz(const std::string& path) {
  ArchiveFile file;
  ArchiveReading failed;
  ScopeExit closing([&] {
    if (file.fd >= 0) close(file.fd);
  });
  ArchiveReader reader(nullptr, archive_read_free);
  if (!openArchive(path, file, reader, failed)) return failed;
  archive* a = reader.get();
  long long passedOver = 0;
  bool headerSeen = false;
  ArchiveReading none;
  none.verdict = ArchiveVerdict::noDescription;
  for (;;) {
    archive_entry* entry = nullptr;
    int status = archive_read_next_header(a, &entry);
    // A warning (a name in a character set this machine cannot convert) still gives the
    // entry; anything worse ends the archive.
    if (status == ARCHIVE_EOF) return none;
    if (status < ARCHIVE_WARN) return failedReading(a, file, headerSeen);
    headerSeen = true;
    if (isTopLevelDiz(entry)) {
      ArchiveReading reading = dizText(a, entry, file);
      reading.bytesRead = file.bytesRead;
      return reading;
    }
    if (!passingOverSeeks(a)) {
      // What getting past this entry decompresses: its size, and in a compressed stream
      // everything before it too (headers included).
      if (!archive_entry_size_is_set(entry)) return none;
      la_int64_t size = archive_entry_size(entry);
      if (size < 0 || size > maxPassedOverBytes) return none;
      passedOver += size;
      long long reached =
          archive_filter_count(a) > 1 ? archive_filter_bytes(a, 0) + size : passedOver;
      if (reached > maxPassedOverBytes || passedOver > maxPassedOverBytes) return none;
    }
    if (!passOver(a)) return failedReading(a, file, headerSeen);
  }
}

std::optional<std::string> archiveDescription(const std::string& path) {
  ArchiveReading reading = readFileIdDiz(path);
  if (reading.verdict != ArchiveVerdict::sound) return std::nullopt;
  return descriptionFromDiz(reading.text);
}

std::string makeDescribedAddedLine(std::string_view key, std::string_view sizeText,
                                   std::string_view shortDateText, float categoryColumn,
                                   std::string_view categoryCode, std::string_view description) {
  std::string line = std::string(key) + std::string(sizeText) + "  " + std::string(shortDateText) +
                     "  " + std::string(description);
  // As the placeholder is: cut or padded so that the category code starts at its column.
  long length = roundHalfEven(categoryColumn - 1);
  line.resize(length < 0 ? 0 : static_cast<std::size_t>(length), ' ');
  return line + std::string(categoryCode);
}
