#include "update/cleanup.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "shell/console.h"
#include "base/failure.h"
#include "shell/files.h"
#include "tests/support/test_program.h"
#include "update/index_buckets.h"

namespace {

void expectOnlyAllDone(const Program& p) {
  for (int row = 1; row <= 24; ++row)
    EXPECT_EQ(screenRowTrimmed(p, row), row == 23 ? "  ALL DONE...." : "") << "row " << row;
  for (int column = 1; column <= 14; ++column)
    EXPECT_EQ(cellAt(p.screen, 23, column).fg, 5) << "column " << column;
  EXPECT_EQ(p.screen.row, 24);
  EXPECT_EQ(p.screen.column, 1);
  EXPECT_EQ(p.screen.fg, 15);
}

TEST(DeleteTemporaryFiles, RemovesWhatAnUpdateLeftAndKeepsTheResults) {
  TempDir dir;
  Program p = makeTestProgram();
  for (const char* name :
       {"FCTQEX.TMP", "FCOTQEX.TMP", "FA.TQEX.TMP", "fcotqex.tmp", "F1TQEX.TMP", "dir2info.txt",
        "diruinfo.txt", "dir3info.txt", "tmpidx.tmp", "NULL", "fnfound.lst", "MASTER.NEW"})
    writeFileBytes(name, "left over\r\n");
  openFile(p, "MASTER.NEW", FileMode::appending, 3);
  openFile(p, "fnfound.lst", FileMode::reading, 4);
  deleteTemporaryFiles(p);
  EXPECT_EQ(listDirectory(), "MASTER.NEW fnfound.lst");
  EXPECT_EQ(readFileBytes("MASTER.NEW"), "left over\r\n");
  for (int channel = 1; channel <= channelCount; ++channel)
    EXPECT_EQ(p.channels[channel].mode, FileMode::closed) << "channel " << channel;
  expectOnlyAllDone(p);
}

TEST(DeleteTemporaryFiles, RunsItsLinesInOrder) {
  TempDir dir;
  Program p = makeTestProgram();
  // The interpreter only notes each line it is given.
  std::string script = dir.path + "/note.sh";
  writeFileBytes(script,
                 "#!/bin/sh\nprintf '%s|%s\\n' \"$1\" \"$2\" >> \"" + dir.path + "/lines.log\"\n");
  chmod(script.c_str(), 0755);
  setenv("COMSPEC", script.c_str(), 1);
  setColor(p, 2, 1);
  deleteTemporaryFiles(p);
  unsetenv("COMSPEC");
  EXPECT_EQ(readFileBytes("lines.log"),
            "/C|del f??tqex.tmp>NULL\n/C|del f?tqex.tmp>NULL\n/C|del tmpidx.tmp>NULL\n"
            "/C|del dir?info.txt>NULL\n/C|del diruinfo.tmp>NULL\n/C|del dir3info.tmp>NULL\n"
            "/C|del NULL\n");
  expectOnlyAllDone(p);
  EXPECT_EQ(p.step, "while deleting the temporary files");
}

// A bucket is named after the first characters of a master line, whatever they are; the
// delete patterns must find every one of them, or the next update reads stale records.
TEST(DeleteTemporaryFiles, RemovesTheBucketsOfEveryKindOfKey) {
  const std::string keys[] = {"ABC",  "a1",   "12",   "  ",   ". ",      "..",   "* NEW",
                              "**",   "?",    "??",   "-",    "--",      "&",    "&x",
                              "\x90", "\xdb\xdb", "\xe1x", "\x01", "\"quoted", "A*",   "*A"};
  for (float indexType : {1.0f, 2.0f}) {
    TempDir dir;
    Program p = makeTestProgram();
    p.settings.indexType = indexType;
    for (const std::string& key : keys) writeFileBytes(bucketFileName(p, nameKey(key)), "x\r\n");
    writeFileBytes("diruinfo.tmp", "x\r\n");
    writeFileBytes("dir3info.tmp", "x\r\n");
    writeFileBytes("MASTER.NEW", "kept\r\n");
    deleteTemporaryFiles(p);
    EXPECT_EQ(listDirectory(), "MASTER.NEW") << "index type " << indexType;
  }
}

TEST(DeleteLeftoverFiles, ClearsWhatAnInterruptedRunLeft) {
  TempDir dir;
  Program p = makeTestProgram();
  for (const char* name : {"F*TQEX.TMP", "FA.TQEX.TMP", "dir2info.txt", "diruinfo.txt",
                           "diruinfo.tmp", "dir3info.txt", "dir3info.tmp", "fnfound.lst",
                           "MASTER.NEW", "MASTER.DIR", "DIRLIST"})
    writeFileBytes(name, "left over\r\n");
  deleteLeftoverFiles(p);
  EXPECT_EQ(listDirectory(), "DIRLIST MASTER.DIR MASTER.NEW NULL fnfound.lst");
  EXPECT_EQ(readFileBytes("MASTER.NEW"), "left over\r\n");
}

// What cannot be deleted would be read as this run's: the update stops before it starts.
TEST(DeleteLeftoverFiles, ALeftoverThatStaysIsAFailure) {
  TempDir dir;
  Program p = makeTestProgram();
  ASSERT_EQ(mkdir("diruinfo.txt", 0755), 0);  // del removes files only
  Failure failure{"(no failure)"};
  try {
    deleteLeftoverFiles(p);
  } catch (const Failure& thrown) {
    failure = thrown;
  }
  EXPECT_EQ(failure.message, "File already exists");
  EXPECT_EQ(failure.file, "diruinfo.txt");
}

TEST(DeleteTemporaryFiles, ShowsWhatItDoesBeforeAnInterpreterFailure) {
  TempDir dir;
  Program p = makeTestProgram();
  p.interpreterPath = dir.path + "/missing-interpreter";
  std::string message;
  try {
    deleteTemporaryFiles(p);
  } catch (const Failure& failure) {
    message = failure.message;
  }
  EXPECT_EQ(message, "Illegal function call");
  EXPECT_EQ(screenRowTrimmed(p, 22), "    DELETING TEMPORARY FILES");
  EXPECT_EQ(cellAt(p.screen, 22, 5).fg, 5);
  EXPECT_EQ(screenRowTrimmed(p, 23), "");
  EXPECT_EQ(p.screen.row, 23);
  EXPECT_EQ(p.screen.column, 1);
}

}  // namespace
