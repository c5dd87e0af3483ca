#include "update/cleanup.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "base/failure.h"
#include "shell/console.h"
#include "shell/failure_report.h"
#include "shell/files.h"
#include "tests/support/test_program.h"
#include "update/index_buckets.h"

namespace {

// Row 23 may be the only text left: the heading printed on row 22 has to be gone through the
// second clearing of the screen.
void expectOnlyAllDone(const Program& p) {
  for (int row = 1; row <= 24; ++row)
    EXPECT_EQ(screenRowTrimmed(p, row), row == 23 ? "  ALL DONE...." : "") << "row " << row;
  // The text was printed before the colour went back to 15, so its 14 cells keep 5 while the
  // current colour is already 15.
  for (int column = 1; column <= 14; ++column)
    EXPECT_EQ(cellAt(p.screen, 23, column).fg, 5) << "column " << column;
  EXPECT_EQ(p.screen.row, 24);
  EXPECT_EQ(p.screen.column, 1);
  EXPECT_EQ(p.screen.fg, 15);
}

TEST(DeleteTemporaryFiles, RemovesWhatAnUpdateLeftAndKeepsTheResults) {
  ProgramInTempDir t;
  for (const char* name :
       {"FCTQEX.TMP", "FCOTQEX.TMP", "FA.TQEX.TMP", "fcotqex.tmp", "F1TQEX.TMP", "dir2info.txt",
        "diruinfo.txt", "dir3info.txt", "tmpidx.tmp", "NULL", "fnfound.lst", "MASTER.NEW"})
    writeFileBytes(name, "left over\r\n");
  // Two channels are left open on purpose, on files that stay, so that the loop over the channels
  // below proves the closing.
  openFile(t.p, "MASTER.NEW", FileMode::appending, 3);
  openFile(t.p, "fnfound.lst", FileMode::reading, 4);
  deleteTemporaryFiles(t.p);
  EXPECT_EQ(listDirectory(), "MASTER.NEW fnfound.lst");
  EXPECT_EQ(readFileBytes("MASTER.NEW"), "left over\r\n");
  for (int channel = 1; channel <= channelCount; ++channel)
    EXPECT_EQ(t.p.channels[channel].mode, FileMode::closed) << "channel " << channel;
  expectOnlyAllDone(t.p);
}

TEST(DeleteTemporaryFiles, RunsItsLinesInOrder) {
  ProgramInTempDir t;
  // The interpreter only notes each line it is given.
  std::string script = t.dir.path + "/note.sh";
  // The redirection is part of the second argument, so the script notes ">NULL" as text and no
  // file NULL comes from it.
  writeFileBytes(
      script, "#!/bin/sh\nprintf '%s|%s\\n' \"$1\" \"$2\" >> \"" + t.dir.path + "/lines.log\"\n");
  chmod(script.c_str(), 0755);
  setenv("COMSPEC", script.c_str(), 1);
  // Starting from other colours makes sure that the 5 and 15 checked below were set by the
  // function itself.
  setColor(t.p, 2, 1);
  deleteTemporaryFiles(t.p);
  unsetenv("COMSPEC");
  EXPECT_EQ(readFileBytes("lines.log"),
            "/C|del f??tqex.tmp>NULL\n/C|del f?tqex.tmp>NULL\n/C|del tmpidx.tmp>NULL\n"
            "/C|del dir?info.txt>NULL\n/C|del diruinfo.tmp>NULL\n/C|del dir3info.tmp>NULL\n"
            "/C|del NULL\n");
  expectOnlyAllDone(t.p);
  EXPECT_EQ(t.p.step, "while deleting the temporary files");
}

// A bucket is named after the first characters of a master line, whatever they are; the
// delete patterns must find every one of them, or the next update reads stale records.
TEST(DeleteTemporaryFiles, RemovesTheBucketsOfEveryKindOfKey) {
  const std::string keys[] = {"ABC",  "a1",       "12",    "  ",   ". ",       "..", "* NEW",
                              "**",   "?",        "??",    "-",    "--",       "&",  "&x",
                              "\x90", "\xdb\xdb", "\xe1x", "\x01", "\"quoted", "A*", "*A"};
  for (float indexType : {1.0f, 2.0f}) {
    ProgramInTempDir t;
    t.p.settings.indexType = indexType;
    for (const std::string& key : keys) writeFileBytes(bucketFileName(t.p, nameKey(key)), "x\r\n");
    writeFileBytes("diruinfo.tmp", "x\r\n");
    writeFileBytes("dir3info.tmp", "x\r\n");
    writeFileBytes("MASTER.NEW", "kept\r\n");
    deleteTemporaryFiles(t.p);
    EXPECT_EQ(listDirectory(), "MASTER.NEW") << "index type " << indexType;
  }
}

TEST(DeleteLeftoverFiles, ClearsWhatAnInterruptedRunLeft) {
  ProgramInTempDir t;
  for (const char* name :
       {"F*TQEX.TMP", "FA.TQEX.TMP", "dir2info.txt", "diruinfo.txt", "diruinfo.tmp", "dir3info.txt",
        "dir3info.tmp", "fnfound.lst", "MASTER.NEW", "MASTER.DIR", "DIRLIST"})
    writeFileBytes(name, "left over\r\n");
  // The link's own name holds a "?", which the pattern's "?" must match like any other character.
  ASSERT_EQ(symlink("MASTER.NEW", "DIR?INFO.TXT"), 0);  // a link goes, what it names stays
  deleteLeftoverFiles(t.p);
  EXPECT_EQ(listDirectory(), "DIRLIST MASTER.DIR MASTER.NEW fnfound.lst");
  EXPECT_EQ(readFileBytes("MASTER.NEW"), "left over\r\n");
}

// The sort's runs and the lookups' spill file of a run that was killed go too, and only
// names made as those are made: a keeper's SORTRUN.TXT stays.
TEST(DeleteLeftoverFiles, ClearsTheTemporaryFilesOfAKilledRun) {
  ProgramInTempDir t;
  for (const char* name : {"SORTRUN.a1B2c3", "SORTRUN.zzzzzz", "QEXSPILL.Q9x0Yw", "SORTRUN.TXT",
                           "SORTRUN.abc12", "sortrun.a1b2c3", "QEXSPILL.a1b2c3d"})
    writeFileBytes(name, "run\r\n");
  deleteLeftoverFiles(t.p);
  EXPECT_EQ(listDirectory(), "QEXSPILL.a1b2c3d SORTRUN.TXT SORTRUN.abc12 sortrun.a1b2c3");
}

// A link in the place of NULL, where every command writes its messages, would stop every
// later update at its first command: it is named with what to do, before anything runs.
TEST(DeleteLeftoverFiles, ALinkAsTheCommandsOutputIsNamedWithWhatToDo) {
  struct LinkCase {
    const char* name;
    std::function<int()> make;
    const char* message;  // "" when the update goes on
  };
  const LinkCase cases[] = {
      {"a symbolic link", [] { return symlink("kept.txt", "NULL"); },
       "Not written through a symbolic link"},
      {"a dangling symbolic link", [] { return symlink("gone.txt", "null"); },
       "Not written through a symbolic link"},
      {"a second hard link", [] { return link("kept.txt", "NULL"); },
       "Not written through a second link"},
      {"a plain file",
       [] {
         writeFileBytes("NULL", "old\r\n");
         return 0;
       },
       ""},
  };
  for (const LinkCase& testCase : cases) {
    ProgramInTempDir t;
    writeFileBytes("kept.txt", "kept\r\n");
    ASSERT_EQ(testCase.make(), 0) << testCase.name;
    Failure failure{""};
    try {
      deleteLeftoverFiles(t.p);
    } catch (const Failure& thrown) {
      failure = thrown;
    }
    EXPECT_EQ(failure.message, testCase.message) << testCase.name;
    if (*testCase.message) {
      EXPECT_EQ(failureText(t.p, failure),
                std::string(testCase.message) + " while deleting what an earlier update left (" +
                    (testCase.name == std::string("a dangling symbolic link") ? "null" : "NULL") +
                    ", where the update's commands write their messages, is a link: remove it)")
          << testCase.name;
    }
    EXPECT_EQ(readFileBytes("kept.txt"), "kept\r\n") << testCase.name;
  }
}

// What cannot be deleted would be read as this run's: the update stops before it starts.
TEST(DeleteLeftoverFiles, ALeftoverThatStaysIsAFailure) {
  ProgramInTempDir t;
  ASSERT_EQ(mkdir("diruinfo.txt", 0755), 0);  // del removes files only
  // The starting message stays when nothing is thrown, so a missing failure shows up as a
  // mismatch.
  Failure failure{"(no failure)"};
  try {
    deleteLeftoverFiles(t.p);
  } catch (const Failure& thrown) {
    failure = thrown;
  }
  EXPECT_EQ(failure.message, "File already exists");
  EXPECT_EQ(failure.file, "diruinfo.txt");
}

TEST(DeleteTemporaryFiles, ShowsWhatItDoesBeforeAnInterpreterFailure) {
  ProgramInTempDir t;
  // The first delete line already fails, so the heading is still on row 22, the cursor waits below
  // it, and "ALL DONE" is never printed.
  t.p.interpreterPath = t.dir.path + "/missing-interpreter";
  std::string message;
  try {
    deleteTemporaryFiles(t.p);
  } catch (const Failure& failure) {
    message = failure.message;
  }
  EXPECT_EQ(message, "Illegal function call");
  EXPECT_EQ(screenRowTrimmed(t.p, 22), "    DELETING TEMPORARY FILES");
  EXPECT_EQ(cellAt(t.p.screen, 22, 5).fg, 5);
  EXPECT_EQ(screenRowTrimmed(t.p, 23), "");
  EXPECT_EQ(t.p.screen.row, 23);
  EXPECT_EQ(t.p.screen.column, 1);
}

}  // namespace
