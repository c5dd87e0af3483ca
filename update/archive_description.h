// Descriptions for added lines from the archives themselves: most archives in a library of
// downloadable files carry a FILE_ID.DIZ whose first line describes them. The archive is
// read with libarchive; anything that goes wrong gives no description, never a failure.
#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// A FILE_ID.DIZ larger than this gives no description, and no more of it is decompressed.
inline constexpr std::size_t maxDescriptionFileBytes = 64 * 1024;
// Where passing over an entry means decompressing it (a compressed tar, a solid 7-Zip or RAR
// archive, a compressed cabinet folder), at most this much of the archive's other data is
// decompressed on the way to the FILE_ID.DIZ; one further on gives no description.
inline constexpr long long maxPassedOverBytes = 16ll << 20;

// The description a FILE_ID.DIZ text gives: its first line (lines end at CR, LF or CR LF)
// that holds more than blanks, each control byte (below 32, and 127) turned into a blank,
// blanks at both ends removed. A text that is valid UTF-8 with characters beyond ASCII is
// first brought into code page 437 (a character the code page lacks, or shows only at a
// control byte, becomes "?"; a leading byte order mark goes); any other text keeps every
// byte as it stands (code page 437). Nothing when no line holds more than blanks.
std::optional<std::string> descriptionFromDiz(std::string_view dizBytes);

// The description of the archive at the Linux path from its FILE_ID.DIZ: the first entry at
// the archive's top level (a leading "./" aside) named FILE_ID.DIZ without regard to case.
// Read are ZIP, LHA, RAR, 7-Zip and cabinet archives and tar, plain or compressed. Nothing for
// a file that is no such archive (or no regular file), an archive without that entry, a
// damaged or encrypted one, a FILE_ID.DIZ larger than maxDescriptionFileBytes or one that lies
// beyond maxPassedOverBytes. Only that entry is read; the others are passed over unread.
std::optional<std::string> archiveDescription(const std::string& path);

// An added line with the description where makeAddedLine has its placeholder: key, size, two
// blanks, date, two blanks and the description, made exactly C - 1 long (cut or padded),
// then the category code, which starts at column C.
std::string makeDescribedAddedLine(std::string_view key, std::string_view sizeText,
                                   std::string_view shortDateText, float categoryColumn,
                                   std::string_view categoryCode, std::string_view description);
