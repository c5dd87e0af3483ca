/*
 * Holds the table-based duplicate search to a slow reference that compares every checked key with
 * every entry. Both take the lines of a first and a second reading and return the pairs in the
 * order found, so a changed order fails as well. Hand-written cases pin both to expected pairs;
 * random masters then compare the two with each other. The last test pins the key and the reported
 * text of single lines. A rule changed in the table code must also change in the reference, or the
 * two part.
 */
#include "reports/duplicate_pairs.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

#include "base/text_rules.h"

namespace {

using Pairs = std::vector<std::pair<int, int>>;  // (checked line, other line)

// A line's key written out plainly: a description line's first 15 characters, an entry
// line's first 13 without regard to letter case (the retired texts as they are).
std::string plainKey(const std::string& line) {
  // An empty line has no last character, so emptiness is tested first; it gets the empty key
  // below. The letter case of a description is kept: "Games." and "GAMES." stay different.
  if (!line.empty() && line.back() == '.') return line.substr(0, 15);
  std::string key = line.substr(0, 13);
  // The retired texts stay in lower case because comparedOneByOne writes them so, and a line
  // "zzzz" must still equal them. "zzzz " with a trailing blank is no such text and becomes "ZZZZ
  // ".
  return key == "zzzz" || key == "zzzzzzzz" ? key : upperCase(key);
}

// The search written out plainly: every checked key against every entry, in order.
Pairs comparedOneByOne(std::vector<std::string> entries, const std::vector<std::string>& keys) {
  // The entries are the function's own copy: they become keys here and are overwritten below as
  // pairs are found.
  for (std::string& entry : entries) entry = plainKey(entry);
  Pairs pairs;
  int lineCount = static_cast<int>(entries.size());
  for (int j = 1; j <= lineCount; ++j) {
    if (j > static_cast<int>(keys.size())) break;  // the second reading ended early
    // Taken from the second reading and held through the inner loop, so overwriting entry j at its
    // first match does not stop line j from finding more.
    std::string key = plainKey(keys[j - 1]);
    for (int i = 1; i <= lineCount; ++i) {
      // Without the first test a line would pair with itself; the second keeps lone points out of
      // the pairs.
      if (i == j || entries[i - 1] == ".") continue;
      if (entries[i - 1] == key) {
        entries[i - 1] = "zzzzzzzz";
        entries[j - 1] = "zzzz";
        pairs.emplace_back(j, i);
      }
    }
  }
  return pairs;
}

// Calls the table as the search does: all keys of the first reading go in before the first check,
// then lines are checked once each in rising order. The order matters, since a check changes what
// later checks find.
Pairs searchedWithTable(const std::vector<std::string>& entries,
                        const std::vector<std::string>& keys) {
  DuplicateTable table;
  for (const std::string& entry : entries) addKey(table, duplicateKey(entry));
  Pairs pairs;
  int lineCount = static_cast<int>(entries.size());
  // The shorter reading sets the end: surplus keys have no entry to stand for.
  for (int j = 1; j <= lineCount && j <= static_cast<int>(keys.size()); ++j)
    for (int i : checkLine(table, j, duplicateKey(keys[j - 1]))) pairs.emplace_back(j, i);
  return pairs;
}

// The brackets make empty lines and trailing blanks visible in a failure message.
std::string show(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += "[" + line + "]";
  return text;
}

TEST(DuplicatePairs, FindsWhatComparingEveryLineWithEveryEntryFinds) {
  struct Case {
    const char* name;
    std::vector<std::string> entries;
    std::vector<std::string> keys;  // the second reading
    Pairs pairs;
  };
  std::vector<std::string> spread(20, "");
  for (int line = 1; line <= 20; ++line) spread[line - 1] = "F" + std::to_string(line);
  spread[3] = spread[8] = spread[19] = "SAME.ZIP";
  std::vector<Case> cases = {
      {"lines 4, 9 and 20 share a key", spread, spread, {{4, 9}, {4, 20}}},
      {"letter case makes no other name, a trailing blank does",
       {"A", "a", "A ", "A"},
       {"A", "a", "A ", "A"},
       {{1, 2}, {1, 4}}},
      {"empty lines are duplicates", {"", "x", ""}, {"", "x", ""}, {{1, 3}}},
      {"a point alone is never a pair", {".", "x.", ".", "x."}, {".", "x.", ".", "x."}, {{2, 4}}},
      {"an entry's first 13 characters decide, not its size",
       {"GAMES.ZIP      12 one", "GAMES.ZIP      12 two", "GAMES.ZIP     1", "GAMES.ZIP   X"},
       {"GAMES.ZIP      12 one", "GAMES.ZIP      12 two", "GAMES.ZIP     1", "GAMES.ZIP   X"},
       {{1, 2}, {1, 3}}},
      {"a description line's first 15 characters decide",
       {"Games for one or two.", "Games for one player.", "Games for one or more."},
       {"Games for one or two.", "Games for one player.", "Games for one or more."},
       {{1, 3}}},
      {"a zzzz line meets the entries retired before it",
       {"A", "A", "zzzz", "B", "B"},
       {"A", "A", "zzzz", "B", "B"},
       {{1, 2}, {3, 1}, {4, 5}}},
      {"a zzzzzzzz line meets the later lines of pairs",
       {"A", "A", "zzzzzzzz", "A"},
       {"A", "A", "zzzzzzzz", "A"},
       {{1, 2}, {1, 4}, {3, 2}, {3, 4}}},
      {"the key comes from the second reading", {"A", "B", "A"}, {"B", "B", "A"}, {{1, 2}}},
      {"a shorter second reading stops early", {"A", "B", "A", "B"}, {"A"}, {{1, 3}}},
  };
  for (const Case& testCase : cases) {
    EXPECT_EQ(comparedOneByOne(testCase.entries, testCase.keys), testCase.pairs) << testCase.name;
    EXPECT_EQ(searchedWithTable(testCase.entries, testCase.keys), testCase.pairs) << testCase.name;
  }
}

// Lines drawn from a small alphabet, so that repeats, points, empty and short lines,
// near misses and the two retired texts turn up often.
std::string randomLine(std::mt19937& random) {
  static const std::vector<std::string> pieces = {"",
                                                  ".",
                                                  "A",
                                                  "a",
                                                  "A ",
                                                  "B",
                                                  "zzzz",
                                                  "zzzz ",
                                                  "zzz",
                                                  "zzzzzzzz",
                                                  "zzzzzzzzz",
                                                  "x.",
                                                  "..",
                                                  ". ",
                                                  "GAMES.ZIP      ",
                                                  "GAMES.ZIP      7 tail",
                                                  "GAMES.ZIP     ",
                                                  "BIGGAME.ZIP  12345678",
                                                  "BIGGAME.ZIP  23456789",
                                                  "BIGGAME.ZIP  12345678 tail.",
                                                  "zzzzzzzzzzzzzzzzzzzz"};
  // Three calls in four take a ready piece; the fourth builds a line letter by letter.
  std::uniform_int_distribution<int> choice(0, 3);
  if (choice(random) != 0) {
    std::uniform_int_distribution<std::size_t> piece(0, pieces.size() - 1);
    return pieces[piece(random)];
  }
  static const std::string alphabet = "az. ";
  // Up to 18 letters, so that lines fall on both sides of the 13 and 15 character limits.
  std::uniform_int_distribution<int> length(0, 18);
  std::uniform_int_distribution<std::size_t> letter(0, alphabet.size() - 1);
  std::string line;
  for (int n = length(random); n > 0; --n) line += alphabet[letter(random)];
  return line;
}

TEST(DuplicatePairs, AgreesWithTheOneByOneComparisonOnRandomMasters) {
  // The trial number is the seed, so a failing trial can be repeated by its number.
  for (unsigned trial = 1; trial <= 500; ++trial) {
    std::mt19937 random(trial);
    std::uniform_int_distribution<int> lineCount(0, 60);
    std::vector<std::string> entries;
    for (int n = lineCount(random); n > 0; --n) entries.push_back(randomLine(random));

    // Most second readings equal the first; some have lines changed, some end early or
    // run on.
    std::vector<std::string> keys = entries;
    std::uniform_int_distribution<int> change(0, 3);
    if (trial % 4 == 0)
      for (std::string& key : keys)
        if (change(random) == 0) key = randomLine(random);
    // The new size is at least one below the old. An empty reading is left out because size() - 1
    // would wrap round.
    if (trial % 7 == 0 && !keys.empty())
      keys.resize(std::uniform_int_distribution<std::size_t>(0, keys.size() - 1)(random));
    // Where a cut came first, as on trial 77, the added line takes the place of one cut off
    // instead of running past the end.
    if (trial % 11 == 0) keys.push_back(randomLine(random));

    ASSERT_EQ(searchedWithTable(entries, keys), comparedOneByOne(entries, keys))
        << "trial " << trial << " entries " << show(entries) << " keys " << show(keys);
  }
}

// An entry is compared by its name field, a description line by its first 15 characters;
// a report line shows the first 15 characters of either.
TEST(DuplicatePairs, AnEntryIsKeyedByItsNameFieldADescriptionByFifteenCharacters) {
  struct Case {
    const char* line;
    const char* key;
    const char* shown;
  };
  // Keys of entries are in upper case while the shown text keeps its letters, and bytes beyond
  // ASCII are converted too, here 0x82 to 0x90. "BIGGAME.ZIP  12345678" shows two digits of its
  // size, though they take no part in the key.
  for (const Case& testCase : std::vector<Case>{
           {"", "", ""},
           {"A.ZIP", "A.ZIP", "A.ZIP"},
           {"GAMES.ZIP        1234  05-17-91", "GAMES.ZIP    ", "GAMES.ZIP      "},
           {"BIGGAME.ZIP  12345678  05-17-91", "BIGGAME.ZIP  ", "BIGGAME.ZIP  12"},
           {"ABCDEFGH.ZIP 12345678  05-17-91", "ABCDEFGH.ZIP ", "ABCDEFGH.ZIP 12"},
           {"A long description line.", "A long descript", "A long descript"},
           {"Ends in a point.", "Ends in a point", "Ends in a point"},
           {"Short desc.", "Short desc.", "Short desc."},
           {".", ".", "."},
           {"zzzzzzzz", "zzzzzzzz", "zzzzzzzz"},
           {"zzzz", "zzzz", "zzzz"},
           {"games.zip        1234  05-17-91", "GAMES.ZIP    ", "games.zip      "},
           {"caf\x82.zip           1  05-17-91", "CAF\x90.ZIP     ", "caf\x82.zip       "},
           {"a lower-case description.", "a lower-case de", "a lower-case de"},
       }) {
    EXPECT_EQ(duplicateKey(testCase.line), testCase.key) << testCase.line;
    EXPECT_EQ(reportedText(testCase.line), testCase.shown) << testCase.line;
  }
}

}  // namespace
