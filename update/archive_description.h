// Descriptions for added lines from the archives themselves: most archives in a library of
// downloadable files carry a FILE_ID.DIZ whose first line describes them and whose next
// lines tell more. The archive is read with libarchive; a damaged one gives no description,
// never a failure.
#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "update/archive_open.h"

// A FILE_ID.DIZ larger than this gives no description, and no more of it is decompressed.
inline constexpr std::size_t maxDescriptionFileBytes = 64 * 1024;
// Where passing over an entry means decompressing it (a compressed tar, a solid 7-Zip or RAR
// archive, a compressed cabinet folder), at most this much of the archive's other data is
// decompressed on the way to the FILE_ID.DIZ; one further on gives no description.
inline constexpr long long maxPassedOverBytes = 16ll << 20;

// The most text lines of a FILE_ID.DIZ taken, the first included (--diz-lines).
inline constexpr int maxArchiveTextLines = 21;

// What a FILE_ID.DIZ text gives: the first line (lines end at CR, LF or CR LF) that holds
// more than blanks, as the description, and up to linesWanted - 1 lines after it as the
// entry's text lines. Each control byte (below 32, and 127) becomes a blank; the description
// loses the blanks at both ends, a text line those at its end only (its indent is its
// layout) and is cut to archiveTextLineWidth; blank lines at the end go. A text that is
// valid UTF-8 with characters beyond ASCII is first brought into code page 437 (a character
// the code page lacks, or shows only at a control byte, becomes "?"; a leading byte order
// mark goes); any other text keeps every byte as it stands (code page 437). Nothing when no
// line holds more than blanks.
struct ArchiveText {
  std::string description;
  std::vector<std::string> lines;  // in the order of the FILE_ID.DIZ
};
std::optional<ArchiveText> textFromDiz(std::string_view dizBytes, int linesWanted);
// The description alone.
std::optional<std::string> descriptionFromDiz(std::string_view dizBytes);

// Reads the FILE_ID.DIZ of the archive at the Linux path: the first entry at the archive's
// top level (a leading "./" aside) named FILE_ID.DIZ without regard to case. Read are ZIP,
// LHA, RAR, 7-Zip and cabinet archives and tar, plain or compressed. Sound with its bytes in
// text; noDescription for an archive without that entry, a FILE_ID.DIZ larger than
// maxDescriptionFileBytes or one beyond maxPassedOverBytes; else what kept it from being
// read (notArchive, damaged, encrypted, unreadable, ...). Only that entry is read; the
// others are passed over unread. Runs in the archive sandbox, which bounds it.
ArchiveReading readFileIdDiz(const std::string& path);

// The description of the archive at the Linux path, read here and now: nothing unless
// readFileIdDiz finds a FILE_ID.DIZ that gives one.
std::optional<std::string> archiveDescription(const std::string& path);

// An added line with the description where makeAddedLine has its placeholder: key, size, two
// blanks, date, two blanks and the description, made exactly C - 1 long (cut or padded),
// then the category code, which starts at column C.
std::string makeDescribedAddedLine(std::string_view key, std::string_view sizeText,
                                   std::string_view shortDateText, float categoryColumn,
                                   std::string_view categoryCode, std::string_view description);
