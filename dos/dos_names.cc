// Placeholder until this module is written.
#include "dos/dos_names.h"
#include "shell/failure.h"

// Answers without touching the disk: paths come back as unchanged copies, no name matches or
// counts as short, and listings are empty.
std::string resolveDosPath(std::string_view dosPath) { return std::string(dosPath); }
bool matchesDosPattern(std::string_view, std::string_view) { return false; }
bool isShortDosName(std::string_view) { return false; }
std::vector<std::string> matchingNames(const std::string&, std::string_view) { return {}; }
