// Descriptions from the archives as the update steps take them: the file found again in the
// listed folders, its FILE_ID.DIZ read in the archive sandbox, and the lines made of it.
// An archive that cannot be read, or that reaches a limit, keeps the placeholder and is
// named in the run's warnings; a damaged one keeps the placeholder without a word.
#pragma once
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/program.h"
#include "update/archive_description.h"
#include "update/archive_sandbox.h"
#include "update/extra_files.h"

// What one step keeps for the archives it reads: the sandbox (the step ends it) and the
// finder of the listed files.
struct ArchiveDescriber {
  ArchiveSandbox sandbox;
  std::shared_ptr<ListedFileFinder> finder;
};

// The text of the listed file of the key (the listing's occurrence'th line of that name):
// its description and up to UpdateSettings::archiveTextLines - 1 text lines. Nothing when
// the placeholder stays.
std::optional<ArchiveText> describeListedFile(Program& p, ArchiveDescriber& describer,
                                              const std::string& key, long occurrence = 0);

// An entry's text lines as the master holds them: the description lines above the entry,
// its last line on top, so that the downloadable list and the page show them beneath it
// in the order of the FILE_ID.DIZ.
std::vector<std::string> linesAboveEntry(const ArchiveText& text);

// True when the entry's description, columns 32 to C - 1 without the blanks around it, is
// exactly "<description unavailable>".
bool hasPlaceholderDescription(std::string_view line, float categoryColumn);
// The entry line with the description in place of the placeholder: columns 1 to 31, two
// blanks and the description, cut or padded to C - 1 long, then the line from column C on.
std::string withDescription(std::string_view line, float categoryColumn,
                            std::string_view description);

// The merge's filling of a placeholder: with --diz, an entry whose description is exactly
// the placeholder takes its archive's description into `line`, and its text lines go into
// `above`, to be written before it. Counted in UpdateCounts::descriptionsFilled.
void fillPlaceholder(Program& p, ArchiveDescriber& describer, const std::string& listedKey,
                     std::string& line, std::vector<std::string>& above);
