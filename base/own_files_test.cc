/*
 * Checks the joining and splitting of file names, the recognition of work files by name, and the
 * lists drawn from the work file table. Each test runs over a table of cases, and a failed
 * expectation prints the case's name and lets the remaining cases run.
 */
#include "base/own_files.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/work_file_names.h"

namespace {

TEST(OwnFiles, TheDialoguesNamesPassThroughTheVariable) {
  const struct {
    const char* name;
    std::vector<std::string> names;
    std::string value;
    // Kept apart from names because the way back is not always the same list: {"A|B", "C"} is
    // joined as "C" and comes back as {"C"}.
    std::vector<std::string> back;
  } cases[] = {
      {"three names",
       {"MASTER.DIR", "DIRLIST", "MASTER.NEW"},
       "MASTER.DIR|DIRLIST|MASTER.NEW",
       {"MASTER.DIR", "DIRLIST", "MASTER.NEW"}},
      {"paths and code page 437 as given",
       {"..\\LIB\\CAF\x90.DIR", "/srv/x"},
       "..\\LIB\\CAF\x90.DIR|/srv/x",
       {"..\\LIB\\CAF\x90.DIR", "/srv/x"}},
      {"an empty name is left out", {"A", "", "B"}, "A|B", {"A", "B"}},
      {"a name holding the separator is left out", {"A|B", "C"}, "C", {"C"}},
      {"none", {}, "", {}},
  };
  for (const auto& testCase : cases) {
    EXPECT_EQ(ownFilesValue(testCase.names), testCase.value) << testCase.name;
    EXPECT_EQ(ownFileNames(testCase.value), testCase.back) << testCase.name;
  }
  // ownFilesValue writes no leading, doubled or trailing bar, so this value is given by hand: the
  // empty pieces before A and between A and B are skipped, and the last bar leaves an empty rest
  // that ends the loop.
  EXPECT_EQ(ownFileNames("|A||B|"), (std::vector<std::string>{"A", "B"}));
}

// The false cases sit close to true ones, so that a pattern made too wide shows up: NULL matches
// but NULL.TXT does not, and TQEX.TMP lacks the characters that FCTQEX.TMP has before TQEX. Names
// in both cases of letters must match.
TEST(OwnFiles, KnowsEveryWorkFileAndNoLibraryFile) {
  const struct {
    const char* name;
    bool isWorkFile;
  } cases[] = {
      {"updir347.bat", true}, {"UPDIR347.BAT", true},  {"B.d34", true},
      {"Z0000026.D34", true}, {"dir2info.txt", true},  {"DIRUINFO.TXT", true},
      {"dir3info.txt", true}, {"diruinfo.tmp", true},  {"dir3info.tmp", true},
      {"FCOTQEX.TMP", true},  {"F\x90TQEX.TMP", true}, {"FCTQEX.TMP", true},
      {"tmpidx.tmp", true},   {"NULL", true},          {"null", true},
      {"fnfound.lst", true},  {"NULL.TXT", false},     {"FNFOUND.TXT", false},
      {"DIRINFO.TXT", false}, {"UPDIR347.EXE", false}, {"B.D35", false},
      {"FCOTQEX.ZIP", false}, {"TQEX.TMP", false},     {"A.ZIP", false},
  };
  for (const auto& testCase : cases)
    EXPECT_EQ(isUpdateWorkFile(testCase.name), testCase.isWorkFile) << testCase.name;
}

// Each list of work files is read from the one table, in its order: the order is the order
// of the cleanup's command lines.
TEST(OwnFiles, EachListOfWorkFilesComesFromTheTable) {
  using Names = std::vector<std::string>;
  const struct {
    const char* name;
    WorkFileUse use;
    Names patterns;
  } cases[] = {
      {"the bucket build deletes",
       deletedByBucketBuild,
       {"f??tqex.tmp", "f?tqex.tmp", "tmpidx.tmp"}},
      {"the cleanup deletes",
       deletedByCleanup,
       {"f??tqex.tmp", "f?tqex.tmp", "tmpidx.tmp", "dir?info.txt", "diruinfo.tmp", "dir3info.tmp"}},
      {"the cleanup deletes last", deletedLastByCleanup, {"NULL"}},
      {"gone before an update",
       goneBeforeUpdate,
       {"f??tqex.tmp", "f?tqex.tmp", "dir?info.txt", "diruinfo.tmp", "dir3info.tmp"}},
      {"gone before the bucket build", goneBeforeBucketBuild, {"f??tqex.tmp", "f?tqex.tmp"}},
      {"temporary prefixes", temporaryPrefix, {"SORTRUN.", "QEXSPILL."}},
  };
  for (const auto& testCase : cases) {
    std::vector<const char*> patterns = workFilePatterns(testCase.use);
    // Turned into strings first, since comparing const char* values would compare addresses;
    // vector equality then checks the order as well as the text.
    EXPECT_EQ(Names(patterns.begin(), patterns.end()), testCase.patterns) << testCase.name;
  }
}

}  // namespace
