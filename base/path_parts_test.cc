/*
 * Splits sample paths with folderOf and lastNameOf at the last slash; a path without one lies in
 * ".", and a file directly under the root lies in "/".
 */
#include "base/path_parts.h"

#include <gtest/gtest.h>

namespace {

TEST(PathParts, TheFolderAndTheNameOfAPath) {
  const struct {
    const char* path;
    const char* folder;
    const char* name;
  } cases[] = {
      {"MASTER.DIR", ".", "MASTER.DIR"},
      {"lib/MASTER.DIR", "lib", "MASTER.DIR"},
      {"/srv/lib/MASTER.DIR", "/srv/lib", "MASTER.DIR"},
      {"/MASTER.DIR", "/", "MASTER.DIR"},
      {"lib/", "lib", ""},
      {"", ".", ""},
  };
  // A trailing slash counts as the split, so "lib/" has the folder "lib" and an empty name.
  for (const auto& testCase : cases) {
    EXPECT_EQ(folderOf(testCase.path), testCase.folder) << testCase.path;
    EXPECT_EQ(lastNameOf(testCase.path), testCase.name) << testCase.path;
  }
}

}  // namespace
