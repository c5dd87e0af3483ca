#include "update/run_update.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "base/failure.h"
#include "shell/failure_report.h"
#include "shell/screen.h"
#include "tests/support/test_program.h"

namespace {

const std::string masterPrompt = "Enter the name of the MASTER Directory file [ENTER=master.dir]? ";
const std::string listPrompt = "Enter the name of the list of Directories [ENTER=dirlist]? ";
const std::string newPrompt = "Enter the name of the New file to be created [ENTER=master.new]? ";
const std::string codePrompt =
    "What catagory would like the new files to be placed in [ENTER=UPL]? ";
const std::string columnPrompt = "What is the starting position of the catagory code [ENTER=77]? ";
const std::string indexPrompt = "Enter the index type (2=fast/1=slow)? ";
const std::string memoryPrompt = "Enter memory type (1=512 or less/2=over 512)? ";
const std::string sameNameMessage = "The name of the Master Dir. and New file can not be the same";

void typeAnswers(Program& p, const std::vector<std::string>& answers) {
  for (const std::string& answer : answers) typeLine(p, answer);
}

// Runs the update until it stops; the failure it stops with, "" when it returned.
std::string runUntilStopped(Program& p) {
  try {
    runUpdate(p);
  } catch (const Failure& failure) {
    return failure.message;
  }
  return "";
}

// The row from a column on, trailing blanks removed.
std::string rowFrom(const Program& p, int row, int column) {
  return screenRowTrimmed(p, row).substr(static_cast<std::size_t>(column - 1));
}

TEST(RunUpdateTest, DialogueStoresTheAnswers) {
  struct Case {
    std::string name;
    std::vector<std::string> answers;
    std::string master, list, newFile, code;
    float offset, indexType, memoryType;
  };
  // clang-format off
  const Case cases[] = {
      // name, answers,
      // then what is stored: master, list, newFile, code, offset, indexType, memoryType
      {"Enter everywhere gives the defaults", {"", "", "", "", "", "", ""},
       "MASTER.DIR", "DIRLIST", "MASTER.NEW", "UPL", 76,    1,    1},
      {"answers are upper-cased", {"my.dir", "  dirs  ", "Out.New", "gam", "40", "2", "2"},
       "MY.DIR",     "DIRS",    "OUT.NEW",    "GAM", 39,    2,    2},
      {"column 19 is out of range", {"", "", "", "", "19", "", ""},
       "MASTER.DIR", "DIRLIST", "MASTER.NEW", "UPL", 76,    1,    1},
      {"column 201 is out of range", {"", "", "", "", "201", "", ""},
       "MASTER.DIR", "DIRLIST", "MASTER.NEW", "UPL", 76,    1,    1},
      {"column 20 is the lowest", {"", "", "", "", "20", "", ""},
       "MASTER.DIR", "DIRLIST", "MASTER.NEW", "UPL", 19,    1,    1},
      {"column 200 is the highest", {"", "", "", "", "200", "", ""},
       "MASTER.DIR", "DIRLIST", "MASTER.NEW", "UPL", 199,   1,    1},
      {"a fractional column is kept", {"", "", "", "", "20.5", "", ""},
       "MASTER.DIR", "DIRLIST", "MASTER.NEW", "UPL", 19.5f, 1,    1},
      {"index type 0 and memory type 3", {"", "", "", "", "", "0", "3"},
       "MASTER.DIR", "DIRLIST", "MASTER.NEW", "UPL", 76,    1,    1},
      {"index type 3 and memory type 0", {"", "", "", "", "", "3", "0"},
       "MASTER.DIR", "DIRLIST", "MASTER.NEW", "UPL", 76,    1,    1},
      {"fractional types are kept", {"", "", "", "", "", "1.5", "1.5"},
       "MASTER.DIR", "DIRLIST", "MASTER.NEW", "UPL", 76,    1.5f, 1.5f},
  };
  // clang-format on
  for (const Case& testCase : cases) {
    ProgramInTempDir t;
    typeAnswers(t.p, testCase.answers);
    // No master directory here: the check right after the dialogue stops the run, and says
    // how a catalogue starts from nothing.
    EXPECT_EQ(runUntilStopped(t.p),
              testCase.master +
                  " is not there; to start a catalogue from nothing, make it an empty file and "
                  "answer Y to the search for extra files")
        << testCase.name;
    EXPECT_EQ(t.p.step, "") << testCase.name;
    const UpdateSettings& s = t.p.settings;
    EXPECT_EQ(s.masterFileName, testCase.master) << testCase.name;
    EXPECT_EQ(s.directoryListFileName, testCase.list) << testCase.name;
    EXPECT_EQ(s.newFileName, testCase.newFile) << testCase.name;
    EXPECT_EQ(s.categoryCode, testCase.code) << testCase.name;
    EXPECT_EQ(s.categoryOffset, testCase.offset) << testCase.name;
    EXPECT_EQ(s.indexType, testCase.indexType) << testCase.name;
    EXPECT_EQ(s.memoryType, testCase.memoryType) << testCase.name;
    EXPECT_TRUE(t.p.keys.empty()) << testCase.name;
  }
}

TEST(RunUpdateTest, EveryRunStartsFromTheResetSettings) {
  ProgramInTempDir t;
  UpdateSettings& s = t.p.settings;
  s.notFoundHeaderWritten = true;
  s.bucketSuffix = "OLD.TMP";
  s.listingFileName = "dir3info.txt";
  s.indexType = 2;
  s.memoryType = 2;
  s.notFoundDateText = "01-01-80";
  typeAnswers(t.p, {"", "", "", "", "", ""});
  EXPECT_THROW(runUpdate(t.p), ScriptExhausted);
  EXPECT_FALSE(s.notFoundHeaderWritten);
  EXPECT_EQ(s.bucketSuffix, "TQEX.TMP");
  EXPECT_EQ(s.listingFileName, "");
  EXPECT_EQ(s.indexType, 1);
  EXPECT_EQ(s.memoryType, 1);
  EXPECT_EQ(s.notFoundDateText, "07-04-90");
}

TEST(RunUpdateTest, PromptsStandAtTheirRowsInGreen) {
  ProgramInTempDir t;
  // The last answer is missing, so the run stops while the whole dialogue is on the screen.
  typeAnswers(t.p, {"a.dir", "", "", "", "", ""});
  EXPECT_THROW(runUpdate(t.p), ScriptExhausted);
  struct Row {
    int row;
    std::string text;
  };
  const Row rows[] = {
      {6, masterPrompt + "a.dir"}, {8, listPrompt},   {10, newPrompt},    {12, codePrompt},
      {14, columnPrompt},          {16, indexPrompt}, {18, memoryPrompt},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(screenRowTrimmed(t.p, row.row),
              " " + row.text.substr(0, row.text.find_last_not_of(' ') + 1))
        << "row " << row.row;
    EXPECT_EQ(cellAt(t.p.screen, row.row, 1).ch, ' ') << "row " << row.row;
    EXPECT_EQ(cellAt(t.p.screen, row.row, 2).fg, 2) << "row " << row.row;
  }
  EXPECT_EQ(cellAt(t.p.screen, 6, 2 + static_cast<int>(masterPrompt.size())).fg, 2) << "the answer";
  for (int row : {7, 9, 11, 13, 15, 17, 19, 20}) EXPECT_EQ(screenRowTrimmed(t.p, row), "") << row;
}

TEST(RunUpdateTest, SameNamesShowTheMessageUntilAKey) {
  ProgramInTempDir t;
  // Lower case and upper case are the same name once upper-cased.
  typeAnswers(t.p, {"master.dir", "", "MASTER.DIR"});
  EXPECT_THROW(runUpdate(t.p), ScriptExhausted);
  EXPECT_EQ(rowFrom(t.p, 20, 2), sameNameMessage);
  EXPECT_EQ(cellAt(t.p.screen, 20, 1).ch, ' ');
  EXPECT_EQ(cellAt(t.p.screen, 20, 2).fg, 4);
  EXPECT_EQ(cellAt(t.p.screen, 20, 61).fg, 4);
  EXPECT_EQ(screenRowTrimmed(t.p, 6), " " + masterPrompt + "master.dir");
  EXPECT_EQ(screenRowTrimmed(t.p, 12), "") << "the category is not asked yet";
}

TEST(RunUpdateTest, AKeyAfterTheMessageRestartsTheNames) {
  {
    ProgramInTempDir t;
    typeAnswers(t.p, {"SAME", "", "same"});
    typeKeys(t.p, "x");  // taken by the message, not by the next answer
    typeAnswers(t.p, {"one.dir"});
    EXPECT_THROW(runUpdate(t.p), ScriptExhausted);
    EXPECT_EQ(screenRowTrimmed(t.p, 6), " " + masterPrompt + "one.dir");
    EXPECT_EQ(screenRowTrimmed(t.p, 8), " " + listPrompt.substr(0, listPrompt.size() - 1));
    EXPECT_EQ(screenRowTrimmed(t.p, 10), "");
    EXPECT_EQ(screenRowTrimmed(t.p, 20), "") << "the screen was cleared";
    EXPECT_EQ(cellAt(t.p.screen, 6, 2).fg, 2) << "green again";
  }
  {
    ProgramInTempDir t;
    typeAnswers(t.p, {"SAME", "", "same"});
    typeKeys(t.p, "x");
    typeAnswers(t.p, {"same", "list2", "other.new", "", "", "", ""});
    EXPECT_EQ(runUntilStopped(t.p).substr(0, 17), "SAME is not there");
    EXPECT_EQ(t.p.settings.masterFileName, "SAME");
    EXPECT_EQ(t.p.settings.directoryListFileName, "LIST2");
    EXPECT_EQ(t.p.settings.newFileName, "OTHER.NEW");
  }
}

// A new file that already holds lines is named on the dialogue's screen, and added to only
// on an answer beginning with Y; any other answer asks the three names again.
TEST(RunUpdateTest, ANewFileThatHoldsLinesIsAddedToOnlyWhenTheKeeperSaysSo) {
  ProgramInTempDir t;
  writeFileBytes("MASTER.NEW", "A line\r\n");
  typeAnswers(t.p, {"", "", "", "no"});
  EXPECT_THROW(runUpdate(t.p), ScriptExhausted);
  EXPECT_EQ(screenRowTrimmed(t.p, 6), " " + masterPrompt.substr(0, masterPrompt.size() - 1))
      << "the names are asked again";
  EXPECT_EQ(screenRowTrimmed(t.p, 20), "") << "the screen was cleared";

  ProgramInTempDir u;
  writeFileBytes("MASTER.NEW", "A line\r\n");
  typeAnswers(u.p, {"", "", "", "Yes"});
  EXPECT_THROW(runUpdate(u.p), ScriptExhausted);
  EXPECT_EQ(screenRowTrimmed(u.p, 20), " MASTER.NEW already holds lines");
  EXPECT_EQ(cellAt(u.p.screen, 20, 2).fg, 4);
  EXPECT_EQ(screenRowTrimmed(u.p, 21), " Add this run's lines to it (Y/N)? Yes");
  EXPECT_EQ(screenRowTrimmed(u.p, 12).substr(0, 20), " What catagory would") << "goes on";
}

// A small library: three files on disk, a master directory that knows two of them and one
// that is gone.
void makeLibrary() {
  mkdir("disk", 0755);
  writeFileBytes("disk/EDITOR3.ZIP", std::string(482, 'e'));
  writeFileBytes("disk/CHESS.ZIP", std::string(900, 'c'));
  writeFileBytes("disk/GAMES4.ZIP", std::string(112, 'g'));
  writeFileBytes("DIRLIST", "disk\r\n");
  writeFileBytes(
      "MASTER.DIR",
      "EDITOR3.ZIP       409  01-12-90  Small text editor with macros              UPL\r\n"
      "  Edits files of any size.\r\n"
      "CHESS.ZIP         900  02-01-90  Chess against the computer                 UPL\r\n"
      "GONE.ZIP          100  03-01-90  A file no longer here                      UPL\r\n");
}

TEST(RunUpdateTest, AWholeRunWaitsAfterTheMerge) {
  ProgramInTempDir t;
  makeLibrary();
  typeAnswers(t.p, {"", "", "", "", "", "", ""});
  EXPECT_THROW(runUpdate(t.p), ScriptExhausted);
  EXPECT_EQ(t.p.beepCount, 1);
  EXPECT_EQ(screenRowTrimmed(t.p, 20), "Hit ENTER to Continue...");
  EXPECT_EQ(cellAt(t.p.screen, 20, 1).fg, 11);
  EXPECT_EQ(t.p.settings.listingFileName, "diruinfo.txt");
  std::string merged = readFileBytes("MASTER.NEW");
  EXPECT_NE(merged.find("EDITOR3.ZIP       482  01-12-90  Small text editor with macros"),
            std::string::npos)
      << merged;
  EXPECT_NE(merged.find("  Edits files of any size.\r\n"), std::string::npos) << merged;
  EXPECT_NE(merged.find("GONE.ZIP     "), std::string::npos) << merged;
  EXPECT_EQ(merged.find("GAMES4.ZIP"), std::string::npos) << "not added yet";
}

TEST(RunUpdateTest, TheQuestionFollowsOnACleanScreen) {
  ProgramInTempDir t;
  makeLibrary();
  typeAnswers(t.p, {"", "", "", "", "", "", "", "any answer"});
  EXPECT_THROW(runUpdate(t.p), ScriptExhausted);
  EXPECT_EQ(screenRowTrimmed(t.p, 5), "Would you like to search the hard drive for extra files?");
  EXPECT_EQ(cellAt(t.p.screen, 5, 1).fg, 5);
  for (int row : {1, 4, 6, 20}) EXPECT_EQ(screenRowTrimmed(t.p, row), "") << "row " << row;
}

TEST(RunUpdateTest, TheAnswerToTheQuestionDecidesTheSearch) {
  struct Case {
    std::string name, answer;
    bool searched;
  };
  const Case cases[] = {
      {"y", "y", true},
      {"Y", "Y", true},
      {"yes", "yes", true},
      {"YES", "YES", true},
      {"no", "no", false},
      {"empty answer", "", false},
      {"other word", "ok", false},
  };
  for (const Case& testCase : cases) {
    ProgramInTempDir t;
    makeLibrary();
    typeAnswers(t.p, {"", "", "", "", "", "", "", "", testCase.answer});
    EXPECT_EQ(runUntilStopped(t.p), "") << testCase.name;
    std::string merged = readFileBytes("MASTER.NEW");
    const std::string added =
        "GAMES4.ZIP       112   12-20-26  <description unavailable>                  UPL\r\n";
    EXPECT_EQ(merged.find(added) != std::string::npos, testCase.searched) << testCase.name << "\n"
                                                                          << merged;
    // The finish path leaves the results and the files it started with, nothing else.
    EXPECT_EQ(listDirectory(), "DIRLIST MASTER.DIR MASTER.NEW disk fnfound.lst") << testCase.name;
    EXPECT_EQ(screenRowTrimmed(t.p, 23), "  ALL DONE....") << testCase.name;
    for (int channel = 1; channel <= channelCount; ++channel)
      EXPECT_EQ(t.p.channels[channel].mode, FileMode::closed) << testCase.name << " " << channel;
    EXPECT_TRUE(t.p.keys.empty()) << testCase.name;
  }
}

// A master directory, directory list or new file named as one of the update's own work
// files would be written over by the first command or deleted by the cleanup: each is
// refused as the same names are, before anything runs, in every letter case and with a
// folder that leads back to the working folder.
TEST(RunUpdateTest, AWorkFileNameShowsTheMessageUntilAKey) {
  const char* const workFileNames[] = {
      "NULL",         "null",         "./Null",       "dir2info.txt",   "DIRUINFO.TXT",
      "dir3info.txt", "diruinfo.tmp", "UPDIR347.bat", "B.d34",          "sub\\..\\b.D34",
      "FCTQEX.TMP",   "fcotqex.tmp",  "fnfound.lst",  ".\\FNFOUND.LST",
  };
  const struct {
    const char* name;
    int slot;  // 0 master, 1 list, 2 new file
    std::string message;
  } slots[] = {
      {"master", 0, "The name of the Master Dir. and a work file can not be the same"},
      {"list", 1, "The name of the list of Directories and a work file can not be the same"},
      {"new file", 2, "The name of the New file and a work file can not be the same"},
  };
  for (const auto& slot : slots) {
    for (const char* workFile : workFileNames) {
      std::string label = std::string(slot.name) + " " + workFile;
      ProgramInTempDir t;
      makeLibrary();
      mkdir("sub", 0755);
      std::string before = listDirectory();
      std::vector<std::string> names = {"", "", ""};
      names[static_cast<std::size_t>(slot.slot)] = workFile;
      typeAnswers(t.p, names);
      EXPECT_THROW(runUpdate(t.p), ScriptExhausted) << label;
      EXPECT_EQ(rowFrom(t.p, 20, 2), slot.message) << label;
      EXPECT_EQ(cellAt(t.p.screen, 20, 1).ch, ' ') << label;
      EXPECT_EQ(cellAt(t.p.screen, 20, 2).fg, 4) << label;
      EXPECT_EQ(screenRowTrimmed(t.p, 12), "") << label << ": the category is not asked";
      EXPECT_EQ(listDirectory(), before) << label << ": nothing ran";
    }

    // A key restarts the names; other names then go on to the pipeline.
    ProgramInTempDir t;
    makeLibrary();
    std::vector<std::string> names = {"", "", ""};
    names[static_cast<std::size_t>(slot.slot)] = "NULL";
    typeAnswers(t.p, names);
    typeKeys(t.p, "x");
    typeAnswers(t.p, {"", "", "", "", "", "", ""});
    EXPECT_THROW(runUpdate(t.p), ScriptExhausted) << slot.name;
    EXPECT_EQ(screenRowTrimmed(t.p, 20), "Hit ENTER to Continue...") << slot.name;
    EXPECT_EQ(t.p.settings.masterFileName, "MASTER.DIR") << slot.name;
  }
}

// The same names in another folder are the keeper's files, not the update's.
TEST(RunUpdateTest, AWorkFileNameInAnotherFolderIsTaken) {
  ProgramInTempDir t;
  makeLibrary();
  mkdir("sub", 0755);
  writeFileBytes("sub/NULL", readFileBytes("MASTER.DIR"));
  writeFileBytes("sub/B.D34", readFileBytes("DIRLIST"));
  typeAnswers(t.p, {"sub/NULL", "sub\\b.d34", "sub/fnfound.lst", "", "", "", "", "", "n"});
  EXPECT_EQ(runUntilStopped(t.p), "");
  std::string merged = readFileBytes("sub/FNFOUND.LST");
  EXPECT_NE(merged.find("EDITOR3.ZIP       482  01-12-90"), std::string::npos) << merged;
  EXPECT_EQ(readFileBytes("sub/NULL"), readFileBytes("MASTER.DIR"));
  EXPECT_EQ(readFileBytes("sub/B.D34"), readFileBytes("DIRLIST"));
}

// What the listings left out, and the names listed in more than one folder, stand on rows
// 18 and 19 in yellow while the merge's screen waits at "Hit ENTER to Continue...": rows
// that none of the merge's rows and not the prompt use, so its screen is the same around
// them, and a run that left nothing out shows nothing there.
TEST(RunUpdateTest, TheMergesLastScreenSaysWhatTheListingsLeftOut) {
  struct Case {
    std::string name;
    std::vector<std::string> files;  // made beside makeLibrary's, under disk/ and disk2/
    bool fifo;                       // a named pipe in disk/: neither file nor folder
    std::string row18, row19;
  };
  const Case cases[] = {
      {"nothing left out", {}, false, "", ""},
      {"a name not 8.3", {"disk/a long name.zip"}, false, "1 file left out (not 8.3)", ""},
      {"names not 8.3 and a pipe",
       {"disk/a long name.zip", "disk2/readme.markdown"},
       true,
       "2 files left out (not 8.3); 1 entry neither file nor folder",
       ""},
      {"a name in two folders", {"disk2/CHESS.ZIP"}, false, "", "1 name in more than one folder"},
      {"one name in two letter cases in one folder",
       {"disk2/one.zip", "disk2/ONE.ZIP"},
       false,
       "",
       "1 name in two cases in one folder"},
      {"two names in two folders and a long name",
       {"disk2/CHESS.ZIP", "disk2/editor3.zip", "disk2/Long-Name.txt"},
       false,
       "1 file left out (not 8.3)",
       "2 names in more than one folder"},
  };
  for (const Case& testCase : cases) {
    ProgramInTempDir t;
    makeLibrary();
    mkdir("disk2", 0755);
    writeFileBytes("DIRLIST", "disk\r\ndisk2\r\n");
    for (const std::string& file : testCase.files) writeFileBytes(file, "x");
    if (testCase.fifo) {
      ASSERT_EQ(mkfifo("disk/pipe", 0644), 0) << testCase.name;
    }
    typeAnswers(t.p, {"", "", "", "", "", "", ""});
    EXPECT_THROW(runUpdate(t.p), ScriptExhausted) << testCase.name;
    EXPECT_EQ(screenRowTrimmed(t.p, 18), testCase.row18) << testCase.name;
    EXPECT_EQ(screenRowTrimmed(t.p, 19), testCase.row19) << testCase.name;
    for (int row : {18, 19}) {
      std::size_t length = screenRowTrimmed(t.p, row).size();
      for (int column = 1; column <= static_cast<int>(length); ++column)
        EXPECT_EQ(cellAt(t.p.screen, row, column).fg, 14)
            << testCase.name << ": row " << row << ", column " << column;
    }
    // The merge's own rows and the prompt are as they were.
    EXPECT_EQ(screenRowTrimmed(t.p, 12), "Last record added:") << testCase.name;
    EXPECT_EQ(screenRowTrimmed(t.p, 17), "See fnfound.lst for the whole list") << testCase.name;
    EXPECT_EQ(screenRowTrimmed(t.p, 20), "Hit ENTER to Continue...") << testCase.name;
    EXPECT_EQ(cellAt(t.p.screen, 20, 1).fg, 11) << testCase.name;
    EXPECT_EQ(screenRowTrimmed(t.p, 21), "") << testCase.name;
  }
}

// The update as the keeper starts it where something it needs is missing: the failure
// report keeps its form, its message, where it happened and in brackets what it concerns,
// and says what is wrong and what to do where the plain message would not.
TEST(RunUpdateTest, AStartThatCannotSucceedSaysWhatIsWrong) {
  struct Case {
    std::string name;
    std::string interpreter;  // "" the doscmd built beside the tests; a name in the folder
    const char* comspec;      // nullptr: unset
    std::string directoryList;
    std::string text;  // the failure report's text; $ stands for the folder's path
  };
  const Case cases[] = {
      {"the installed interpreter is missing", "missing-doscmd", nullptr, "disk\r\n",
       "Illegal function call while listing the directories (the command interpreter "
       "$/missing-doscmd is not there: reinstall qexupdate, or set COMSPEC to an "
       "interpreter's path)"},
      {"COMSPEC names a missing interpreter", "", "$/nowhere/interpreter", "disk\r\n",
       "Illegal function call while listing the directories (the command interpreter "
       "$/nowhere/interpreter that COMSPEC names is not there: set COMSPEC to the "
       "interpreter's path, or unset it)"},
      {"the interpreter is not a program that may run", "plain.txt", nullptr, "disk\r\n",
       "Illegal function call while listing the directories (the command interpreter "
       "$/plain.txt may not be run (Permission denied): reinstall qexupdate, or set COMSPEC "
       "to an interpreter's path)"},
      {"the directory list names no folder", "", nullptr, "",
       "DIRLIST names no folder at the start of the update"},
  };
  for (const Case& testCase : cases) {
    ProgramInTempDir t;
    makeLibrary();
    writeFileBytes("DIRLIST", testCase.directoryList);
    writeFileBytes("plain.txt", "not a program\n");
    chmod("plain.txt", 0644);
    auto inFolder = [&](std::string text) {
      for (std::size_t at; (at = text.find('$')) != std::string::npos;)
        text.replace(at, 1, t.dir.path);
      return text;
    };
    if (!testCase.interpreter.empty()) t.p.interpreterPath = inFolder("$/" + testCase.interpreter);
    if (testCase.comspec) setenv("COMSPEC", inFolder(testCase.comspec).c_str(), 1);
    typeAnswers(t.p, {"", "", "", "", "", "", ""});
    std::string text;
    try {
      runUpdate(t.p);
    } catch (const Failure& failure) {
      text = failureText(t.p, failure);
    }
    unsetenv("COMSPEC");
    EXPECT_EQ(text, inFolder(testCase.text)) << testCase.name;
    EXPECT_FALSE(fileExists("MASTER.NEW")) << testCase.name;
  }
}

// A folder the keeper may not write in is named as that, before the first step that would
// make or delete a file there fails on the file's name.
TEST(RunUpdateTest, AFolderThatCannotBeWrittenIsNamed) {
  ProgramInTempDir t;
  makeLibrary();
  writeFileBytes("NULL", "left by a run before\r\n");  // the step that failed first named it
  chmod(t.dir.path.c_str(), 0555);
  typeAnswers(t.p, {"", "", "", "", "", "", ""});
  std::string text = runAsUnprivileged([&] {
    try {
      runUpdate(t.p);
    } catch (const Failure& failure) {
      return failureText(t.p, failure);
    }
    return std::string("no failure");
  });
  chmod(t.dir.path.c_str(), 0755);
  EXPECT_EQ(text, "This folder cannot be written at the start of the update (" + t.dir.path + ")");
  EXPECT_EQ(listDirectory(), "DIRLIST MASTER.DIR NULL disk");
}

}  // namespace
