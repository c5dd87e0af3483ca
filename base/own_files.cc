/*
 * Joins file names into one "|"-separated string and splits it again, and matches a name against
 * the table of work file patterns.
 */
#include "base/own_files.h"

#include "base/dos_names.h"
#include "base/work_file_names.h"

std::string ownFilesValue(const std::vector<std::string>& names) {
  std::string value;
  for (const std::string& name : names) {
    if (name.empty() || name.find('|') != std::string::npos) continue;
    if (!value.empty()) value += '|';
    value += name;
  }
  return value;
}

std::vector<std::string> ownFileNames(std::string_view value) {
  std::vector<std::string> names;
  while (!value.empty()) {
    std::size_t bar = value.find('|');
    std::string_view name = value.substr(0, bar);
    if (!name.empty()) names.emplace_back(name);
    // Without a bar, npos + 1 would wrap to 0 and keep the whole value, so the loop would not end.
    value = bar == std::string_view::npos ? std::string_view() : value.substr(bar + 1);
  }
  return names;
}

bool isUpdateWorkFile(std::string_view dosName) {
  for (const WorkFile& file : workFiles)
    if ((file.uses & ownWorkFile) && matchesDosPattern(file.pattern, dosName)) return true;
  return false;
}
