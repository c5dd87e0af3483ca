#include "reports/duplicate_pairs.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "base/master_record.h"
#include "base/text_rules.h"

namespace {

constexpr std::size_t keyLength = 15;
constexpr std::size_t nameKeyLength = 13;
// One length byte and up to 15 key bytes, so the key of line n starts its slot at byte 16 * n.
constexpr std::size_t keySlot = 16;
constexpr std::string_view checkedText = "zzzz";
constexpr std::string_view otherText = "zzzzzzzz";

// The view points into keyBytes and lasts only until that vector grows.
std::string_view storedKey(const DuplicateTable& t, int line) {
  const char* slot = t.keyBytes.data() + static_cast<std::size_t>(line) * keySlot;
  return std::string_view(slot + 1, static_cast<unsigned char>(slot[0]));
}

// The cast keeps characters above 127 from being sign-extended. The last shift folds high bits
// into the low ones, which are all that findSlot's mask keeps.
std::uint32_t hashKey(std::string_view key) {
  std::uint32_t hash = 2166136261u;
  for (char c : key) hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
  return hash ^ (hash >> 15);
}

// The slot that holds the key's group, or the empty slot where it belongs.
std::size_t findSlot(const DuplicateTable& t, std::string_view key) {
  // The size is a power of two, so the mask works as a remainder. The probing ends because the
  // table is kept at least half empty between calls.
  std::size_t mask = t.slots.size() - 1;
  std::size_t at = hashKey(key) & mask;
  while (t.slots[at] != 0 && storedKey(t, t.slots[at]) != key) at = (at + 1) & mask;
  return at;
}

// At least 16 slots and twice as many as groups: 9 groups need 18 and get 32. The table never
// shrinks.
void growSlots(DuplicateTable& t, std::size_t groups) {
  std::size_t size = 16;
  while (size < groups * 2) size *= 2;
  if (size <= t.slots.size()) return;
  std::vector<int> old = std::move(t.slots);
  t.slots.assign(size, 0);
  // A group's slot depends on the table's size, so each one is placed afresh by its stored key.
  for (int group : old)
    if (group != 0) t.slots[findSlot(t, storedKey(t, group))] = group;
}

void addTo(std::vector<int>& lines, bool& inOrder, int line) {
  // An equal line counts as disorder too, so a list still marked in order holds no line twice.
  if (!lines.empty() && lines.back() >= line) inOrder = false;
  lines.push_back(line);
}

// The lines of a retired group whose entry still holds its text, ascending, once each.
void tidy(const DuplicateTable& t, std::vector<int>& lines, bool& inOrder, int group) {
  if (!inOrder) {
    std::sort(lines.begin(), lines.end());
    lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
    inOrder = true;
  }
  // Lines that have since moved to another group are still listed here and go now.
  std::erase_if(lines, [&](int line) { return t.groupOfLine[line] != group; });
}

void retireAsOther(DuplicateTable& t, int line) {
  if (t.groupOfLine[line] == retiredOther) return;
  t.groupOfLine[line] = retiredOther;
  addTo(t.otherLines, t.otherInOrder, line);
}

void retireAsChecked(DuplicateTable& t, int line) {
  if (t.groupOfLine[line] == retiredChecked) return;
  t.groupOfLine[line] = retiredChecked;
  addTo(t.checkedLines, t.checkedInOrder, line);
}

void checkKeyGroup(DuplicateTable& t, int line, int group) {
  int kept = 0;  // the checked line itself, if it is still in the group
  for (int other = t.firstInGroup[group]; other != 0; other = t.nextInGroup[other]) {
    if (t.groupOfLine[other] != group) continue;
    if (other == line)
      kept = line;
    else
      t.found.push_back(other);
  }
  for (int other : t.found) retireAsOther(t, other);
  if (!t.found.empty()) {
    retireAsChecked(t, line);
    kept = 0;
  }
  // The walk has shown who is left: nothing, or the checked line alone.
  t.firstInGroup[group] = kept;
  t.lastInGroup[group] = kept;
  // Cuts the links to lines that have left, so no later walk passes over them again.
  if (kept != 0) t.nextInGroup[kept] = 0;
}

void checkRetiredGroup(DuplicateTable& t, int line, std::vector<int>& lines, bool& inOrder,
                       int group) {
  tidy(t, lines, inOrder, group);
  for (int other : lines)
    if (other != line) t.found.push_back(other);
  if (t.found.empty()) return;
  if (group == retiredChecked) {
    // The "zzzz" entries found become "zzzzzzzz"; the checked line stays or becomes "zzzz".
    bool lineKept = t.groupOfLine[line] == retiredChecked;
    // The checked line must be put back by hand, since retireAsChecked returns early for a line
    // that is already "zzzz".
    lines.clear();
    if (lineKept) lines.push_back(line);
    for (int other : t.found) retireAsOther(t, other);
    retireAsChecked(t, line);
  } else {
    // The "zzzzzzzz" entries found stay so; the checked line leaves for "zzzz".
    lines = t.found;
    retireAsChecked(t, line);
  }
}

}  // namespace

std::string duplicateKey(std::string_view line) {
  if (isDescriptionLine(line)) return std::string(line.substr(0, std::min(line.size(), keyLength)));
  // An entry's name is compared as the update compares it, without regard to letter case:
  // "games.zip" and "GAMES.ZIP" are one file. The retired texts keep their own letters.
  std::string key(line.substr(0, std::min(line.size(), nameKeyLength)));
  return key == checkedText || key == otherText ? key : upperCase(key);
}

std::string reportedText(std::string_view line) {
  return std::string(line.substr(0, std::min(line.size(), keyLength)));
}

void reserveLines(DuplicateTable& t, int lines) {
  std::size_t count = static_cast<std::size_t>(lines) + 1;
  t.keyBytes.reserve(count * keySlot);
  t.groupOfLine.reserve(count);
  t.nextInGroup.reserve(count);
  t.firstInGroup.reserve(count);
  t.lastInGroup.reserve(count);
  // The slots are really made here, not just reserved: 1000 lines give 2048, so that many keys
  // cause no rehash.
  growSlots(t, count);
}

void addKey(DuplicateTable& t, std::string_view key) {
  // Keeps the copy below within the 16-byte slot.
  key = key.substr(0, std::min(key.size(), keyLength));
  if (t.lineCount == 0) {
    // Line 0 is never used, so 0 can mean "none" everywhere.
    t.keyBytes.assign(keySlot, 0);
    t.groupOfLine.assign(1, 0);
    t.nextInGroup.assign(1, 0);
    t.firstInGroup.assign(1, 0);
    t.lastInGroup.assign(1, 0);
    if (t.slots.empty()) growSlots(t, 1);
  }
  int line = ++t.lineCount;
  std::size_t at = t.keyBytes.size();
  t.keyBytes.resize(at + keySlot, 0);
  t.keyBytes[at] = static_cast<char>(key.size());
  std::memcpy(t.keyBytes.data() + at + 1, key.data(), key.size());
  t.nextInGroup.push_back(0);
  t.firstInGroup.push_back(0);
  t.lastInGroup.push_back(0);

  // The retired texts can stand in the file too; such an entry is retired from the start.
  if (key == checkedText) {
    t.groupOfLine.push_back(retiredChecked);
    addTo(t.checkedLines, t.checkedInOrder, line);
    return;
  }
  if (key == otherText) {
    t.groupOfLine.push_back(retiredOther);
    addTo(t.otherLines, t.otherInOrder, line);
    return;
  }
  std::size_t slot = findSlot(t, key);
  int group = t.slots[slot];
  if (group == 0) {
    group = line;
    t.slots[slot] = group;
    t.firstInGroup[group] = line;
    t.lastInGroup[group] = line;
    t.groupOfLine.push_back(group);
    if (static_cast<std::size_t>(line) * 2 > t.slots.size()) growSlots(t, line + 1);
    return;
  }
  t.groupOfLine.push_back(group);
  // A group emptied by checkKeyGroup keeps its slot and name but has no last line to link from, so
  // the new line starts it again.
  if (t.lastInGroup[group] == 0)
    t.firstInGroup[group] = line;
  else
    t.nextInGroup[t.lastInGroup[group]] = line;
  t.lastInGroup[group] = line;
}

// The result is t.found itself, which the next call overwrites.
const std::vector<int>& checkLine(DuplicateTable& t, int line, std::string_view key) {
  t.found.clear();
  key = key.substr(0, std::min(key.size(), keyLength));
  // The range test also stops a table without lines, which may have no slots for findSlot to
  // probe.
  if (line < 1 || line > t.lineCount || key == ".") return t.found;
  if (key == checkedText) {
    checkRetiredGroup(t, line, t.checkedLines, t.checkedInOrder, retiredChecked);
  } else if (key == otherText) {
    checkRetiredGroup(t, line, t.otherLines, t.otherInOrder, retiredOther);
  } else {
    int group = t.slots[findSlot(t, key)];
    if (group != 0) checkKeyGroup(t, line, group);
  }
  return t.found;
}
