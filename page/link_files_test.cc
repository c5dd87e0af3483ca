#include "page/link_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "base/failure.h"
#include "shell/files.h"
#include "tests/support/test_program.h"

namespace {

void makeFile(const std::string& path, std::size_t size) {
  writeFileBytes(path, std::string(size, 'x'));
}

// Copies of one name: an entry takes the file of its own size first, else the first one
// not yet taken; a name with no file left gets no link.
TEST(LinkFiles, EntriesTakeTheirFilesAsTheMergeDoes) {
  ListedFiles files;
  files.byName["A.ZIP"] = {{"one/A.ZIP", 10}, {"two/A.ZIP", 20}, {"three/A.ZIP", 30}};
  struct Step {
    const char* name;
    long long bytes;
    std::string path;
  };
  const Step steps[] = {
      {"a.zip", 20, "two/A.ZIP"}, {"A.ZIP", 99, "one/A.ZIP"}, {"A.ZIP", 20, "three/A.ZIP"},
      {"A.ZIP", 10, ""},          {"B.ZIP", 1, ""},
  };
  for (const Step& step : steps)
    EXPECT_EQ(takeListedFile(files, step.name, step.bytes), step.path)
        << step.name << " " << step.bytes;
}

// Copies planned as the merge pairs them: every entry of the name first takes a file of its
// own size, and only then do the others take what is left, so an entry whose size matches no
// copy does not take the copy a later entry matches.
TEST(LinkFiles, CopiesArePairedFirstBySizeThenInOrder) {
  ListedFiles files;
  files.byName["A.ZIP"] = {{"one/A.ZIP", 10}, {"two/A.ZIP", 20}};
  planCopies(files, {{"A.ZIP", {99, 10, 5}}});
  EXPECT_EQ(takeListedFile(files, "A.ZIP", 99), "two/A.ZIP");
  EXPECT_EQ(takeListedFile(files, "a.zip", 10), "one/A.ZIP");
  EXPECT_EQ(takeListedFile(files, "A.ZIP", 5), "");
  EXPECT_EQ(takeListedFile(files, "A.ZIP", 10), "");  // no entry beyond the master's
}

TEST(LinkFiles, NamesArePercentEncoded) {
  EXPECT_EQ(percentEncoded("GAME.ZIP"), "GAME.ZIP");
  EXPECT_EQ(percentEncoded("a b&c?#%/\"<"), "a%20b%26c%3F%23%25%2F%22%3C");
  EXPECT_EQ(percentEncoded("caf\xc3\xa9~_-"), "caf%C3%A9~_-");
}

// The folders of the list as the update takes them (a line each, whole), under their common
// root; only files DOS can name, in listing order; a folder that is not there links nothing,
// as the update lists nothing of it. A tree gives the same folders and those under them.
TEST(LinkFiles, ListedFoldersAreReadUnderTheirCommonRoot) {
  ProgramInTempDir t;
  ASSERT_EQ(mkdir("lib", 0755), 0);
  ASSERT_EQ(mkdir("lib/games", 0755), 0);
  ASSERT_EQ(mkdir("lib/more games", 0755), 0);
  ASSERT_EQ(mkdir("lib/games/SUB", 0755), 0);
  makeFile("lib/games/chess.zip", 5);
  makeFile("lib/games/a long name.txt", 1);
  makeFile("lib/more games/CHESS.ZIP", 7);
  makeFile("lib/more games/MAZE.ZIP", 9);
  writeFileBytes("DIRLIST", "lib\\games\r\n\r\nlib/more games\r\n");
  ListedFiles files;
  try {
    files = listFolders(t.p, "DIRLIST");
  } catch (const Failure& failure) {
    ADD_FAILURE() << failure.message << " " << failure.file;
  }
  closeAll(t.p);
  ASSERT_EQ(files.byName.size(), 2u);
  ASSERT_EQ(files.byName["CHESS.ZIP"].size(), 2u);
  EXPECT_EQ(files.byName["CHESS.ZIP"][0].path, "games/chess.zip");
  EXPECT_EQ(files.byName["CHESS.ZIP"][0].bytes, 5);
  EXPECT_EQ(files.byName["CHESS.ZIP"][1].path, "more%20games/CHESS.ZIP");
  EXPECT_EQ(files.byName["MAZE.ZIP"][0].path, "more%20games/MAZE.ZIP");

  writeFileBytes("DIRLIST", "lib\\games\r\nlib\\gone\r\n");
  ListedFiles withGone = listFolders(t.p, "DIRLIST");
  closeAll(t.p);
  EXPECT_EQ(withGone.byName.size(), 1u);
  EXPECT_EQ(withGone.byName["CHESS.ZIP"].size(), 1u);

  ListedFiles tree = listFolders(t.p, "", "lib");
  closeAll(t.p);
  ASSERT_EQ(tree.byName["CHESS.ZIP"].size(), 2u);
  EXPECT_EQ(tree.byName["CHESS.ZIP"][0].path, "games/chess.zip");
  EXPECT_EQ(tree.byName["CHESS.ZIP"][1].path, "more%20games/CHESS.ZIP");
}

}  // namespace
