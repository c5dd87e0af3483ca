/*
 * Builds a small folder tree with links in a temporary directory and checks the exact list
 * listTreeFolders gives, then the Failure it throws for a plain file.
 */
#include "update/tree_folders.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/failure.h"
#include "tests/support/test_program.h"

namespace {

TEST(TreeFolders, EachFolderBeforeTheOnesUnderItInByteOrderNoLinkFollowed) {
  TempDir dir;
  for (const char* folder : {"lib/b", "lib/a b", "lib/a/z", "lib/a/B,\"", "other"})
    std::filesystem::create_directories(folder);
  std::filesystem::create_directory_symlink(dir.path + "/other", "lib/link");
  // Points back at its own ancestor, so a walk that followed links would come round to lib again.
  std::filesystem::create_directory_symlink(dir.path + "/lib", "lib/a/loop");
  writeFileBytes("lib/FILE.TXT", "x");
  // Siblings are ordered by name, each with its subtree: sorting whole paths would put "lib/a b"
  // before "lib/a/z", as space (0x20) is below slash (0x2F).
  const std::vector<std::string> expected = {"lib",     "lib/a",   "lib/a/B,\"",
                                             "lib/a/z", "lib/a b", "lib/b"};
  EXPECT_EQ(listTreeFolders("lib"), expected);
  // A trailing slash must not show up in the results, as in "lib//a".
  EXPECT_EQ(listTreeFolders("lib/"), expected);
  try {
    listTreeFolders("lib/FILE.TXT");
    ADD_FAILURE() << "a file is no tree";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.message, "Path not found");
    EXPECT_EQ(failure.file, "lib/FILE.TXT");
  }
}

}  // namespace
