/*
 * Runs listTreeFolders on real folders in a temporary directory, once comparing the whole list,
 * order included, and once without privileges, since root may read a folder whatever its mode.
 */
#include "base/tree_folders.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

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
  // This link leads back to the root, so a walk that followed it would go round in a circle.
  std::filesystem::create_directory_symlink(dir.path + "/lib", "lib/a/loop");
  writeFileBytes("lib/FILE.TXT", "x");
  // Sorting whole paths would put "lib/a b" before "lib/a/z", as a space (0x20) is below "/"
  // (0x2F); here everything under "lib/a" comes first.
  const std::vector<std::string> expected = {"lib",     "lib/a",   "lib/a/B,\"",
                                             "lib/a/z", "lib/a b", "lib/b"};
  EXPECT_EQ(listTreeFolders("lib"), expected);
  EXPECT_EQ(listTreeFolders("lib/"), expected);
  try {
    listTreeFolders("lib/FILE.TXT");
    ADD_FAILURE() << "a file is no tree";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.message, "Path not found");
    EXPECT_EQ(failure.file, "lib/FILE.TXT");
  }
}

// A folder under the tree that cannot be read may hold files: the walk fails naming it,
// and never lists the tree without it.
TEST(TreeFolders, AFolderThatCannotBeReadIsAFailureNamingIt) {
  TempDir dir;
  // The unprivileged run must get through each parent, so that only lib/shut refuses it.
  chmod(dir.path.c_str(), 0777);
  std::filesystem::create_directories("lib/open");
  std::filesystem::create_directories("lib/shut/inner");
  chmod("lib", 0777);
  chmod("lib/open", 0777);
  chmod("lib/shut", 0333);  // may be searched, not read
  std::string result = runAsUnprivileged([&] {
    try {
      std::vector<std::string> folders = listTreeFolders(dir.path + "/lib");
      return std::to_string(folders.size()) + " folders";
    } catch (const Failure& failure) {
      return failure.message + " (" + failure.file + ")";
    }
  });
  // Readable again, so that its contents can be listed for removal.
  chmod("lib/shut", 0777);
  EXPECT_EQ(result, "Permission denied (" + dir.path + "/lib/shut)");
}

}  // namespace
