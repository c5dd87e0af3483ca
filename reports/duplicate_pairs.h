// The pair finding of the duplicate search, apart from screen and files: the keys of the
// first reading go into a table, then every line is checked in turn with its key as read
// the second time. The result is that of comparing each checked key with every entry of
// the table, retiring the entries of a found pair as "zzzzzzzz" (the other line) and
// "zzzz" (the checked line), but the time grows with the lines plus the pairs found.
#pragma once
#include <string>
#include <string_view>
#include <vector>

// What a line takes part in the search with. An entry line is compared by its name field
// alone, its first 13 characters as the line has them: the size that follows never takes
// part, so two entries of one name are found whatever their sizes; the name is compared
// without regard to letter case (upperCase), as the update compares it. A description line
// (its last character a point) is compared by its first 15 characters. A shorter line is
// compared whole.
std::string duplicateKey(std::string_view line);
// What a report line shows of a line: its first 15 characters, whatever its key.
std::string reportedText(std::string_view line);

// Every line is in one group: the lines whose entry holds one text. A group of a key is
// named by the first line that held that key (and lists its lines in ascending order,
// some of them already gone elsewhere); the two retired texts have groups of their own
// whose lists may come out of order.
constexpr int retiredChecked = -1;  // the entry is "zzzz"
constexpr int retiredOther = -2;    // the entry is "zzzzzzzz"

struct DuplicateTable {
  int lineCount = 0;
  std::vector<char> keyBytes;     // 16 bytes per line: the length, then the key
  std::vector<int> groupOfLine;   // per line (from 1): the group its entry is in now
  std::vector<int> nextInGroup;   // per line: the next line of its key group, 0 at the end
  std::vector<int> firstInGroup;  // per group line: where the walk of the group starts
  std::vector<int> lastInGroup;   // per group line: where the next line of the key joins
  std::vector<int> slots;         // open-addressing hash of the keys: group lines, 0 empty
  std::vector<int> checkedLines;  // lines whose entry may be "zzzz"
  std::vector<int> otherLines;    // lines whose entry may be "zzzzzzzz"
  bool checkedInOrder = true;
  bool otherInOrder = true;
  std::vector<int> found;  // the lines the last check found, ascending
};

// Makes room for about this many lines (a hint; the table grows anyway).
void reserveLines(DuplicateTable& table, int lines);
// Enters the key of the next line (lines are numbered from 1 in the order entered); a key
// is what duplicateKey gives, at most 15 characters.
void addKey(DuplicateTable& table, std::string_view key);
// Checks line `line` with `key`: returns every other line whose entry equals the key,
// ascending, and retires them and (when any was found) the checked line. The key "."
// finds nothing. Lines are checked in ascending order, each at most once.
const std::vector<int>& checkLine(DuplicateTable& table, int line, std::string_view key);
