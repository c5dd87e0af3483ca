// Fuzzes the duplicate search's pair finding (addKey, checkLine) against its literal
// definition: a table of every line's key, each checked key compared with every other entry,
// the entries of a found pair retired as "zzzzzzzz" (the other line) and "zzzz" (the
// checked line). When both readings agree and no line holds a retired text, that is also
// the plain rule: each later line of a key pairs with its first line.
//
// Input: the lines of the first reading, cut at LF; after a zero byte, those of the second
// reading when it differs (the file changed between them).
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "reports/duplicate_pairs.h"

namespace {

const std::string checkedText = "zzzz";
const std::string otherText = "zzzzzzzz";

struct Pair {
  int checked;
  int other;
  bool operator==(const Pair&) const = default;
};

std::vector<std::string> linesOf(std::string_view text) {
  std::vector<std::string> lines;
  if (text.empty()) return lines;
  for (std::string_view piece : splitAt(text, '\n')) lines.emplace_back(piece);
  return lines;
}

// Every check compares its key with each entry in turn, as the definition reads.
std::vector<Pair> literalPairs(const std::vector<std::string>& first,
                               const std::vector<std::string>& second) {
  std::vector<std::string> entries(first.size() + 1);
  for (std::size_t line = 1; line <= first.size(); ++line)
    entries[line] = duplicateKey(first[line - 1]);
  std::vector<Pair> pairs;
  for (std::size_t line = 1; line <= first.size() && line <= second.size(); ++line) {
    std::string key = duplicateKey(second[line - 1]);
    if (key == ".") continue;
    std::vector<int> found;
    for (std::size_t other = 1; other <= first.size(); ++other)
      if (other != line && entries[other] == key) found.push_back(static_cast<int>(other));
    for (int other : found) {
      entries[other] = otherText;
      pairs.push_back({static_cast<int>(line), other});
    }
    if (!found.empty()) entries[line] = checkedText;
  }
  return pairs;
}

// The plain rule, for readings that agree and hold no retired text.
std::vector<Pair> plainPairs(const std::vector<std::string>& lines) {
  std::map<std::string, int> firstLine;
  std::map<int, std::vector<int>> later;
  for (std::size_t line = 1; line <= lines.size(); ++line) {
    std::string key = duplicateKey(lines[line - 1]);
    if (key == ".") continue;
    auto [at, isNew] = firstLine.emplace(key, static_cast<int>(line));
    if (!isNew) later[at->second].push_back(static_cast<int>(line));
  }
  std::vector<Pair> pairs;
  for (const auto& [checked, others] : later)
    for (int other : others) pairs.push_back({checked, other});
  return pairs;
}

std::string shownPairs(const std::vector<Pair>& pairs) {
  std::string text;
  for (const Pair& pair : pairs)
    text += std::to_string(pair.checked) + "-" + std::to_string(pair.other) + " ";
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::size_t zero = input.find('\0');
  std::vector<std::string> first = linesOf(input.substr(0, zero));
  std::vector<std::string> second =
      zero == std::string_view::npos ? first : linesOf(input.substr(zero + 1));

  DuplicateTable table;
  // A small hint makes the table grow while it is filled.
  reserveLines(table, static_cast<int>(size % 7));
  for (const std::string& line : first) addKey(table, duplicateKey(line));
  checkRule(table.lineCount == static_cast<int>(first.size()), "every line is entered");

  std::vector<Pair> pairs;
  for (std::size_t line = 1; line <= first.size() && line <= second.size(); ++line) {
    const std::vector<int>& others =
        checkLine(table, static_cast<int>(line), duplicateKey(second[line - 1]));
    for (std::size_t i = 0; i < others.size(); ++i) {
      checkRule(i == 0 || others[i - 1] < others[i], "the lines found are ascending");
      pairs.push_back({static_cast<int>(line), others[i]});
    }
  }
  std::vector<Pair> expected = literalPairs(first, second);
  checkRule(pairs == expected, "the pairs are those of the literal search",
            [&] { return "found " + shownPairs(pairs) + "\n  literal " + shownPairs(expected); });

  bool retiredTextStands = false;
  for (const std::string& line : first) {
    std::string key = duplicateKey(line);
    if (key == checkedText || key == otherText) retiredTextStands = true;
  }
  if (zero == std::string_view::npos && !retiredTextStands)
    checkRule(pairs == plainPairs(first), "each later line of a key pairs with its first line",
              [&] { return "found " + shownPairs(pairs); });
  return 0;
}
