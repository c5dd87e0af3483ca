#include "update/archive_description.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "base/cp437.h"
#include "base/scope_exit.h"
#include "base/text_rules.h"

namespace {

constexpr std::string_view dizName = "FILE_ID.DIZ";
constexpr std::size_t readBlockBytes = 10240;

using ArchiveReader = std::unique_ptr<archive, decltype(&archive_read_free)>;
using FilterSupport = int (*)(archive*);

// The compressions of tar that the reader takes.
constexpr FilterSupport filterSupports[] = {
    archive_read_support_filter_gzip,     archive_read_support_filter_bzip2,
    archive_read_support_filter_compress, archive_read_support_filter_xz,
    archive_read_support_filter_lzma,     archive_read_support_filter_lzip,
    archive_read_support_filter_zstd,     archive_read_support_filter_lz4,
};

// Of those, the ones the linked library decompresses itself, found once per process (a fact
// of the library, not of the run). A library built without one of them would hand it to an
// outside program; that one is left out, so that reading a description never starts one.
const std::vector<FilterSupport>& builtInFilters() {
  static const std::vector<FilterSupport> filters = [] {
    std::vector<FilterSupport> found;
    for (FilterSupport support : filterSupports) {
      ArchiveReader probe(archive_read_new(), archive_read_free);
      if (probe && support(probe.get()) == ARCHIVE_OK) found.push_back(support);
    }
    return found;
  }();
  return filters;
}

// A reader of exactly the archive formats a library of downloadable files holds. Formats
// that read other files named inside them (mtree) or take any text (raw) stay out. ZIP is
// read through its central directory alone, so that passing over an entry is a seek.
ArchiveReader newReader() {
  ArchiveReader reader(archive_read_new(), archive_read_free);
  if (!reader) return reader;
  archive* a = reader.get();
  archive_read_support_format_zip_seekable(a);
  archive_read_support_format_lha(a);
  archive_read_support_format_rar(a);
  archive_read_support_format_rar5(a);
  archive_read_support_format_7zip(a);
  archive_read_support_format_cab(a);
  archive_read_support_format_tar(a);
  for (FilterSupport support : builtInFilters()) support(a);
  return reader;
}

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

// The FILE_ID.DIZ entry's data, or nothing when it is encrypted, damaged or too large. At
// most maxDescriptionFileBytes and one byte more are ever decompressed; the text is gathered
// piece by piece, as most are a few hundred bytes.
std::optional<std::string> dizText(archive* a, archive_entry* entry) {
  if (archive_entry_is_data_encrypted(entry)) return std::nullopt;
  if (archive_entry_size_is_set(entry) &&
      archive_entry_size(entry) > static_cast<la_int64_t>(maxDescriptionFileBytes))
    return std::nullopt;
  std::string text;
  char piece[4096];
  for (;;) {
    // Up to one byte beyond the limit: that byte says the entry is too large.
    std::size_t wanted = std::min(sizeof piece, maxDescriptionFileBytes + 1 - text.size());
    la_ssize_t got = archive_read_data(a, piece, wanted);
    if (got < 0) return std::nullopt;  // damaged, or encrypted after all
    if (got == 0) return text;         // the end, its checksum found right
    text.append(piece, static_cast<std::size_t>(got));
    if (text.size() > maxDescriptionFileBytes) return std::nullopt;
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

std::optional<std::string> descriptionFromDiz(std::string_view dizBytes) {
  std::string converted = inCodePage437(dizBytes);
  std::string_view dizText = converted;
  std::size_t start = 0;
  while (start < dizText.size()) {
    std::size_t end = dizText.find_first_of("\r\n", start);
    if (end == std::string_view::npos) end = dizText.size();
    std::string line(dizText.substr(start, end - start));
    for (char& c : line) {
      unsigned char byte = static_cast<unsigned char>(c);
      if (byte < 32 || byte == 127) c = ' ';
    }
    std::size_t first = line.find_first_not_of(' ');
    if (first != std::string::npos)
      return line.substr(first, line.find_last_not_of(' ') - first + 1);
    start = end + 1;
  }
  return std::nullopt;
}

std::optional<std::string> archiveDescription(const std::string& path) {
  // Opened without waiting (a FIFO put where the file was would block) and looked at before
  // any byte is read: only a regular file can be an archive.
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return std::nullopt;
  ScopeExit closing([fd] { close(fd); });
  struct stat info;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;

  ArchiveReader reader = newReader();
  if (!reader) return std::nullopt;
  archive* a = reader.get();
  if (archive_read_open_fd(a, fd, readBlockBytes) != ARCHIVE_OK) return std::nullopt;
  long long passedOver = 0;
  for (;;) {
    archive_entry* entry = nullptr;
    int status = archive_read_next_header(a, &entry);
    // A warning (a name in a character set this machine cannot convert) still gives the
    // entry; anything worse ends the archive.
    if (status == ARCHIVE_EOF || status < ARCHIVE_WARN) return std::nullopt;
    if (isTopLevelDiz(entry)) {
      std::optional<std::string> text = dizText(a, entry);
      return text ? descriptionFromDiz(*text) : std::nullopt;
    }
    if (!passingOverSeeks(a)) {
      // What getting past this entry decompresses: its size, and in a compressed stream
      // everything before it too (headers included).
      if (!archive_entry_size_is_set(entry)) return std::nullopt;
      la_int64_t size = archive_entry_size(entry);
      if (size < 0 || size > maxPassedOverBytes) return std::nullopt;
      passedOver += size;
      long long reached =
          archive_filter_count(a) > 1 ? archive_filter_bytes(a, 0) + size : passedOver;
      if (reached > maxPassedOverBytes || passedOver > maxPassedOverBytes) return std::nullopt;
    }
    if (!passOver(a)) return std::nullopt;
  }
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
