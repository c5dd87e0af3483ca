/*
 * Checks how pairCopies deals out the listed files of one name among the master's entries of that
 * name. Each case writes a listing and a master to disk, runs the pairing on them and compares the
 * two maps it returns, by count and by content. A name with one file and one entry appears in
 * neither map.
 */
#include "update/copy_pairing.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "shell/files.h"
#include "tests/support/test_program.h"

namespace {

// A directory-entry line as the listing filter keeps it, the size ending in column 21.
std::string listed(const std::string& name, const std::string& size) {
  // The name needs a dot even without an extension: "README." gives the base README and a blank
  // extension. A size may have nine characters at most, as the unsigned 9 - size.size() would
  // wrap.
  std::size_t dot = name.find('.');
  std::string base = name.substr(0, dot), extension = name.substr(dot + 1);
  return padRight(base, 8) + " " + padRight(extension, 3) + std::string(9 - size.size(), ' ') +
         size + "   1-12-90  12:00p";
}

// Here too the size ends in column 21, after 13 columns of name and 8 of size, so it may have
// eight characters at most.
std::string entry(const std::string& name, const std::string& size) {
  return padRight(name, 13) + std::string(8 - size.size(), ' ') + size + "  01-01-90  A file";
}

struct PairingCase {
  const char* name;
  std::vector<std::pair<std::string, std::string>> files;            // name and size, listing order
  std::vector<std::string> master;                                   // entry and description lines
  // Numbers count from 0 over the entry lines alone, so a description line above the first entry
  // leaves that entry at 0. nullopt is an entry left without a file.
  std::vector<std::pair<long, std::optional<std::string>>> entries;  // entry number: size
  std::vector<std::pair<long, bool>> taken;                          // listed line: taken
};

TEST(CopyPairing, EntriesTakeTheirOwnSizeFirstThenTheFirstFileLeft) {
  // In the grown copy case the entries of 30 and 10 take their equals, and 20, which matches
  // nothing, gets the remaining 25. In the marker case entry 0 waits: 10 goes to its equal, 35 to
  // the entry of 30, and nothing is left for it.
  const PairingCase cases[] = {
      {"unique names are not paired",
       {{"A.ZIP", "10"}, {"B.ZIP", "20"}},
       {entry("A.ZIP", "10"), entry("B.ZIP", "99")},
       {},
       {}},
      {"three unchanged copies each keep their own size",
       {{"NEWS.GZ", "30"}, {"NEWS.GZ", "10"}, {"NEWS.GZ", "20"}},
       {entry("NEWS.GZ", "10"), entry("NEWS.GZ", "20"), entry("NEWS.GZ", "30")},
       {{0, "      10"}, {1, "      20"}, {2, "      30"}},
       {{0, true}, {1, true}, {2, true}}},
      {"a deleted copy marks its own entry",
       {{"NEWS.GZ", "30"}, {"NEWS.GZ", "10"}},
       {entry("NEWS.GZ", "10"), entry("NEWS.GZ", "20"), entry("NEWS.GZ", "30")},
       {{0, "      10"}, {1, std::nullopt}, {2, "      30"}},
       {{0, true}, {1, true}}},
      {"a grown copy changes one line: the entry of no listed size takes the file left",
       {{"NEWS.GZ", "10"}, {"NEWS.GZ", "25"}, {"NEWS.GZ", "30"}},
       {entry("NEWS.GZ", "30"), entry("NEWS.GZ", "20"), entry("NEWS.GZ", "10")},
       {{0, "      30"}, {1, "      25"}, {2, "      10"}},
       {{0, true}, {1, true}, {2, true}}},
      {"a copy no entry took is left for the extra search",
       {{"README.", "5"}, {"README.", "7"}},
       {"A description.", entry("README.", "7")},
       {{0, "       7"}},
       {{0, false}, {1, true}}},
      {"equal sizes go in the listing's order, and letter case is no other name",
       {{"DOOM.ZIP", "9"}, {"DOOM.ZIP", "9"}, {"X.ZIP", "1"}},
       {entry("doom.zip", "9"), entry("X.ZIP", "1"), entry("DOOM.ZIP", "8")},
       {{0, "       9"}, {2, "       9"}},
       {{0, true}, {1, true}}},
      {"a marker an earlier update left takes a file only after the other entries",
       {{"NEWS.GZ", "10"}, {"NEWS.GZ", "35"}},
       {padRight("NEWS.GZ", 13) +
            "      20  07-04-90  /***** was not found on the hard drive. ******",
        entry("NEWS.GZ", "10"), entry("NEWS.GZ", "30")},
       {{0, std::nullopt}, {1, "      10"}, {2, "      35"}},
       {{0, true}, {1, true}}},
      {"sizes compare by value, however the columns hold them",
       {{"BIG.ISO", "146485K"}, {"BIG.ISO", "12"}},
       {entry("BIG.ISO", "12"), entry("BIG.ISO", "146485K")},
       {{0, "      12"}, {1, " 146485K"}},
       {{0, true}, {1, true}}},
  };
  for (const PairingCase& testCase : cases) {
    ProgramInTempDir t;
    std::vector<std::string> lines;
    for (const auto& [name, size] : testCase.files) lines.push_back(listed(name, size));
    writeFileBytes("diruinfo.txt", dosLines(lines));
    writeFileBytes("MASTER.DIR", dosLines(testCase.master));
    t.p.settings.masterFileName = "MASTER.DIR";
    CopyPairing pairing = pairCopies(t.p);
    // The loop below looks up expected numbers only, so the count is what catches an entry paired
    // beyond them.
    EXPECT_EQ(pairing.entries.size(), testCase.entries.size()) << testCase.name;
    for (const auto& [number, size] : testCase.entries) {
      auto got = pairing.entries.find(number);
      // A miss must stop here, before the iterator is dereferenced; it ends the whole test, later
      // cases included.
      ASSERT_NE(got, pairing.entries.end()) << testCase.name << ": entry " << number;
      EXPECT_EQ(got->second, size) << testCase.name << ": entry " << number;
    }
    EXPECT_EQ(pairing.files.size(), testCase.taken.size()) << testCase.name;
    for (const auto& [number, taken] : testCase.taken) {
      auto got = pairing.files.find(number);
      ASSERT_NE(got, pairing.files.end()) << testCase.name << ": file " << number;
      EXPECT_EQ(got->second, taken) << testCase.name << ": file " << number;
    }
    // searchExtraFiles opens its own channels right after pairing, so none may stay open.
    for (int channel = 1; channel <= 17; ++channel)
      EXPECT_EQ(t.p.channels[channel].mode, FileMode::closed) << testCase.name << channel;
  }
}

}  // namespace
