#include "update/work_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "tests/support/test_program.h"

namespace {

// Every name of the update's own files, in the letter cases a keeper may type them, and the
// folder spellings that lead back to the working folder or away from it.
TEST(WorkFilesTest, KnowsAWorkFileNameInTheWorkingFolderOnly) {
  TempDir dir;
  mkdir("sub", 0755);
  writeFileBytes("sub/NULL", "");
  writeFileBytes("diruinfo.txt", "");
  writeFileBytes("LIBRARY.DIR", "");
  symlink(".", "here");                  // a folder link back to the working folder
  symlink("NULL", "MYLIST");             // dangling: the first command would make NULL
  symlink("diruinfo.txt", "MYMASTER");   // a link to a work file that is there
  symlink("MYLIST", "CHAIN");            // a link to a link to a work file
  symlink("sub/NULL", "ELSEWHERE");      // a link to a file of that name in another folder
  symlink("LIBRARY.DIR", "LINKED.DIR");  // a link to a library file
  const struct {
    std::string name;
    bool workFile;
  } cases[] = {
      {"NULL", true},
      {"null", true},
      {"Null", true},
      {"updir347.bat", true},
      {"UPDIR347.BAT", true},
      {"B.d34", true},
      {"b.D34", true},
      {"Z0000026.d34", true},
      {"LIBRARY.D34", true},  // any listing piece, as the cleanup deletes them all
      {"dir2info.txt", true},
      {"DIRUINFO.TXT", true},
      {"dir3info.txt", true},
      {"diruinfo.tmp", true},
      {"DIR3INFO.TMP", true},
      {"FCTQEX.TMP", true},
      {"fcotqex.tmp", true},
      {"tmpidx.tmp", true},
      {"fnfound.lst", true},
      {"FNFOUND.LST", true},
      {"./NULL", true},
      {".\\B.D34", true},
      {"sub/../NULL", true},
      {"SUB\\..\\null", true},
      {dir.path + "/dir2info.txt", true},
      {"here/FCTQEX.TMP", true},
      {"HERE\\updir347.bat", true},
      {"MYLIST", true},
      {"mymaster", true},
      {"CHAIN", true},
      {"sub/NULL", false},
      {"sub\\B.D34", false},
      {"nowhere/NULL", false},
      {"ELSEWHERE", false},
      {"LINKED.DIR", false},
      {"MASTER.DIR", false},
      {"DIRLIST", false},
      {"MASTER.NEW", false},
      {"NULL.TXT", false},
      {"B.D35", false},
      {"FNFOUND.TXT", false},
      {"NULL/", false},
      {"sub", false},
      {"", false},
  };
  for (const auto& testCase : cases)
    EXPECT_EQ(namesWorkFile(testCase.name), testCase.workFile) << "'" << testCase.name << "'";
}

}  // namespace
