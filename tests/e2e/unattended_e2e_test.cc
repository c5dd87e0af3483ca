// The jobs run unattended, as cron runs them: no terminal, the answers as options. What they
// write is compared with what the same answers typed into the program in a terminal write,
// and every exit status is tried.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/shown_name.h"
#include "tests/support/job_run.h"
#include "tests/support/pty_session.h"
#include "tests/support/test_program.h"

namespace {

using Started = StartedJob;

// Starts qexupdate with the arguments in the current folder.
Started startUnattended(const std::vector<std::string>& arguments,
                        const std::vector<std::string>& extraEnvironment = {},
                        bool unprivileged = false) {
  return startJob({arguments, "", extraEnvironment, unprivileged});
}

JobRun finish(Started started) {
  return finishJob(started);
}

JobRun runUnattended(const std::vector<std::string>& arguments,
                     const std::vector<std::string>& environment = {}, bool unprivileged = false) {
  return runJob({arguments, "", environment, unprivileged});
}

std::vector<std::string> splitDosLines(const std::string& text) {
  std::vector<std::string> lines;
  for (std::size_t at = 0, end; at < text.size(); at = end + 2) {
    end = text.find("\r\n", at);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(at, end - at));
  }
  return lines;
}

void copyDemo(const TempDir& dir) {
  std::filesystem::copy(SOURCE_DIR "/demo", dir.path, std::filesystem::copy_options::recursive);
}

// Types the answers into the real program in a terminal, each when its prompt shows, and
// quits at the menu: what the interactive job writes with those answers.
void typeInteractively(const TempDir& dir,
                       const std::vector<std::pair<std::string, std::string>>& steps) {
  unsetenv("COMSPEC");
  PtyOptions options;
  options.directory = dir.path;
  PtySession session = startSession(options);
  for (const auto& [prompt, answer] : steps) {
    ASSERT_TRUE(waitForText(session, prompt, 30000)) << prompt << "\n" << dumpScreen(session);
    sendKeys(session, answer + "\r");
  }
  ASSERT_TRUE(waitForRow(session, 15, "Enter your selection?", 30000)) << dumpScreen(session);
  sendKeys(session, "4\r");
  ASSERT_TRUE(waitForExit(session, 30000)) << dumpScreen(session);
}

std::vector<std::pair<std::string, std::string>> updateDialogue(const std::string& index,
                                                                const std::string& memory,
                                                                const std::string& extra) {
  return {{"Enter your selection?", "1"},
          {"Enter the name of the MASTER Directory file", ""},
          {"Enter the name of the list of Directories", ""},
          {"Enter the name of the New file to be created", ""},
          {"What catagory would like the new files", ""},
          {"What is the starting position of the catagory code", ""},
          {"Enter the index type", index},
          {"Enter memory type", memory},
          {"Hit ENTER to Continue...", ""},
          {"Would you like to search the hard drive for extra files", extra}};
}

// Every file an unattended job writes is the file the typed job writes with the same
// answers: the same pipeline, only the screen is shown nowhere.
TEST(UnattendedEndToEnd, WritesWhatTheInteractiveJobWrites) {
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    std::vector<std::pair<std::string, std::string>> dialogue;
    std::vector<std::string> written;
    std::string summary;  // the start of the summary line
  };
  const Case cases[] = {
      {"update with the extra-file search",
       {"update", "--extra"},
       updateDialogue("", "", "y"),
       {"MASTER.NEW", "fnfound.lst"},
       "MASTER.NEW: 12 lines from MASTER.DIR; "},
      {"update, index and memory type 2, no search",
       {"update", "--index", "2", "--memory=2"},
       updateDialogue("2", "2", "n"),
       {"MASTER.NEW", "fnfound.lst"},
       "MASTER.NEW: 12 lines from MASTER.DIR; "},
      {"the duplicate report to a file",
       {"duplicates", "--report", "dups.txt"},
       {{"Enter your selection?", "2"},
        {"What is the name of your Master Directory", "MASTER.DIR"},
        {"(F or P)", "F"},
        {"What should the file be called", "dups.txt"},
        {"Hit ENTER to continue...", ""}},
       {"dups.txt"},
       "dups.txt: "},
      {"the downloadable list",
       {"list", "--output", "DOWNLOAD.LST"},
       {{"Enter your selection?", "3"},
        {"What is the name of the MASTER Directory", "MASTER.DIR"},
        {"What would you like to call the new file", "DOWNLOAD.LST"}},
       {"DOWNLOAD.LST"},
       "DOWNLOAD.LST: 12 lines written"},
  };
  for (const Case& testCase : cases) {
    TempDir typed;
    copyDemo(typed);
    typeInteractively(typed, testCase.dialogue);
    TempDir dir;
    copyDemo(dir);
    JobRun run = runUnattended(testCase.arguments);
    EXPECT_EQ(run.status, 0) << testCase.name << "\n" << run.err;
    EXPECT_EQ(run.out.rfind(testCase.summary, 0), 0u) << testCase.name << ": " << run.out;
    EXPECT_EQ(run.err, "") << testCase.name;
    for (const std::string& file : testCase.written)
      EXPECT_EQ(readFileBytes(dir.path + "/" + file), readFileBytes(typed.path + "/" + file))
          << testCase.name << ": " << file;
    EXPECT_EQ(readFileBytes(dir.path + "/MASTER.DIR"),
              readFileBytes(SOURCE_DIR "/demo/MASTER.DIR"));
    // No work file is left behind.
    EXPECT_FALSE(fileExists(dir.path + "/NULL")) << testCase.name;
    EXPECT_FALSE(fileExists(dir.path + "/diruinfo.txt")) << testCase.name;
  }
}

TEST(UnattendedEndToEnd, TheSummaryCountsWhatTheUpdateDid) {
  TempDir dir;
  copyDemo(dir);
  writeFileBytes(dir.path + "/DIRLIST", "files/games\r\nfiles/util\r\nfiles/text\r\nnowhere\r\n");
  JobRun run = runUnattended({"update", "--extra"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out,
            "MASTER.NEW: 12 lines from MASTER.DIR; 6 entries found (1 sizes changed), 2 not "
            "found (fnfound.lst), 4 added\n");
  // A listed folder that is not there makes every file on it "not found": a warning, not a
  // failure.
  EXPECT_NE(run.err.find("warning: 1 listed folder does not exist"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("nowhere"), std::string::npos) << run.err;
}

// Names from outside reach standard error only as the one rule shows them: a file on disk
// whose name would set the terminal's title (raw C1, C1 in UTF-8, ESC), and an argument
// holding controls, show stand-ins, and no control byte reaches standard error.
TEST(UnattendedEndToEnd, NamesFromOutsideCannotSteerTheTerminal) {
  TempDir dir;
  copyDemo(dir);
  for (const char* name : {"a\x9d"
                           "0;TITLE\x9c.zip",
                           "b\xc2\x9b"
                           "2J long name.zip",
                           "c\x1b]0;T\x07 long.zip"})
    writeFileBytes(dir.path + "/files/games/" + name, "x");
  JobRun run = runUnattended({"update"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find("3 files were left out"), std::string::npos) << run.err;
  for (const char* shown : {"/files/games/a?0;TITLE?.zip\n", "/files/games/b?2J long name.zip\n",
                            "/files/games/c?]0;T? long.zip\n"})
    EXPECT_NE(run.err.find(shown), std::string::npos) << shown << " in " << run.err;
  JobRun usage = runUnattended({"list", "--output", "L.TXT",
                                "--colour\x9b"
                                "2J\x1b[31m"});
  EXPECT_EQ(usage.status, 2);
  EXPECT_EQ(usage.err.substr(0, usage.err.find('\n')),
            "qexupdate: unknown option '--colour?2J?[31m'");
  // Every line is as the rule shows it: nothing in it left to replace.
  for (const std::string* err : {&run.err, &usage.err})
    for (std::size_t at = 0, end; at < err->size(); at = end + 1) {
      end = err->find('\n', at);
      if (end == std::string::npos) end = err->size();
      const std::string line = err->substr(at, end - at);
      EXPECT_EQ(shownName(line), line) << "a control on standard error";
    }
}

// The library's root is often where the update runs, and a directory list made with find
// lists it too: the update's own files there are not files of the library.
TEST(UnattendedEndToEnd, TheWorkingFolderListedAddsNoneOfTheUpdatesOwnFiles) {
  TempDir dir;
  copyDemo(dir);
  writeFileBytes(dir.path + "/DIRLIST", ".\r\nfiles/games\r\n");
  JobRun run = runUnattended({"update", "--extra"});
  ASSERT_EQ(run.status, 0) << run.err;
  std::string added;
  for (const std::string& line : splitDosLines(readFileBytes(dir.path + "/MASTER.NEW")))
    if (line.find("<description unavailable>") != std::string::npos)
      added += line.substr(0, 13) + "|";
  // The folder "files" is no file to add either.
  EXPECT_EQ(added, "CARDS.ZIP    |");
}

// A usage error says what is wrong in one line, shows the usage, exits 2 and writes nothing.
TEST(UnattendedEndToEnd, AUsageErrorWritesNothing) {
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    std::string message;
  };
  const Case cases[] = {
      {"unknown option", {"update", "--fast"}, "qexupdate: unknown option '--fast'\n"},
      {"column out of range",
       {"update", "--column", "19"},
       "qexupdate: --column must be from 20 to 200, not '19'\n"},
      {"column not a number",
       {"update", "--column=x"},
       "qexupdate: --column must be from 20 to 200, not 'x'\n"},
      {"index type 3", {"update", "--index", "3"}, "qexupdate: --index must be 1 or 2, not '3'\n"},
      {"memory type 1.5",
       {"update", "--memory", "1.5"},
       "qexupdate: --memory must be 1 or 2, not '1.5'\n"},
      {"master and new file the same",
       {"update", "--new", "master.dir"},
       "qexupdate: the master directory and the new file can not be the same\n"},
      {"a value missing", {"update", "--master"}, "qexupdate: option --master needs a value\n"},
      {"no destination",
       {"duplicates"},
       "qexupdate: duplicates needs --report FILE or --printer\n"},
      {"two destinations",
       {"duplicates", "--printer", "--report", "x"},
       "qexupdate: duplicates needs --report FILE or --printer\n"},
      {"no output", {"list"}, "qexupdate: list needs --output FILE\n"},
  };
  for (const Case& testCase : cases) {
    TempDir dir;
    copyDemo(dir);
    std::string before = listDirectory();
    JobRun run = runUnattended(testCase.arguments);
    EXPECT_EQ(run.status, 2) << testCase.name;
    EXPECT_EQ(run.err.substr(0, run.err.find('\n') + 1), testCase.message) << testCase.name;
    EXPECT_NE(run.err.find("Usage: qexupdate"), std::string::npos) << testCase.name;
    EXPECT_EQ(run.out, "") << testCase.name;
    EXPECT_EQ(listDirectory(), before) << testCase.name;
  }
}

// A master directory, directory list or new file named as one of the update's own work
// files would be written over by the first command or deleted by the cleanup: a usage
// error, before anything runs, in every letter case and with a folder that leads back to
// the working folder; the same names in another folder are the keeper's files.
TEST(UnattendedEndToEnd, AWorkFileNameIsAUsageError) {
  const char* const workFileNames[] = {
      "NULL",         "null",         "./Null",       "dir2info.txt",   "DIRUINFO.TXT",
      "dir3info.txt", "diruinfo.tmp", "UPDIR347.bat", "B.d34",          "files/../b.D34",
      "FCTQEX.TMP",   "fcotqex.tmp",  "fnfound.lst",  ".\\FNFOUND.LST",
  };
  for (const char* option : {"--master", "--dirlist", "--new"}) {
    for (const char* name : workFileNames) {
      std::string label = std::string(option) + " " + name;
      TempDir dir;
      copyDemo(dir);
      std::string before = listDirectory();
      JobRun run = runUnattended({"update", option, name});
      EXPECT_EQ(run.status, 2) << label;
      EXPECT_EQ(run.err.substr(0, run.err.find('\n') + 1),
                "qexupdate: " + std::string(option) + " '" + name +
                    "' is one of the update's own work files; name another file\n")
          << label;
      EXPECT_NE(run.err.find("Usage: qexupdate"), std::string::npos) << label;
      EXPECT_EQ(run.out, "") << label;
      EXPECT_EQ(listDirectory(), before) << label;
    }
  }

  TempDir dir;
  copyDemo(dir);
  std::filesystem::create_directory(dir.path + "/sub");
  std::filesystem::rename(dir.path + "/MASTER.DIR", dir.path + "/sub/NULL");
  std::filesystem::rename(dir.path + "/DIRLIST", dir.path + "/sub/B.D34");
  JobRun run =
      runUnattended({"update", "--master", "sub/NULL", "--dirlist", "sub/b.d34", "--new", "sub/x"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out.rfind("SUB/X: 12 lines from SUB/NULL; ", 0), 0u) << run.out;
  EXPECT_EQ(readFileBytes(dir.path + "/sub/NULL"), readFileBytes(SOURCE_DIR "/demo/MASTER.DIR"));
}

// A file a job would append to that is already there (what a run stopped part way left, or
// a result not yet renamed) makes the job refuse to start, saying what to do; --append
// appends to it as the menu's jobs do.
TEST(UnattendedEndToEnd, AnOutputAlreadyThereIsRefusedUnlessAppended) {
  // What each job writes into a fresh folder.
  TempDir fresh;
  copyDemo(fresh);
  ASSERT_EQ(runUnattended({"update", "--extra"}).status, 0);
  ASSERT_EQ(runUnattended({"duplicates", "--report", "DUPS.TXT"}).status, 0);
  ASSERT_EQ(runUnattended({"list", "--output", "DOWNLOAD.LST"}).status, 0);

  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    std::vector<std::string> there;  // left from before, under these names
    std::string message;             // "" when the job runs
    std::vector<std::string> written;
  };
  const std::string left = "LEFT FROM BEFORE.\r\n";
  const Case cases[] = {
      {"update, a partial new file left",
       {"update", "--extra"},
       {"MASTER.NEW"},
       "qexupdate: MASTER.NEW is already there: rename or remove it, or give --append to add "
       "this run's lines to it\n",
       {"MASTER.NEW"}},
      {"update, the not-found list left",
       {"update", "--extra"},
       {"fnfound.lst"},
       "qexupdate: fnfound.lst is already there: rename or remove it, or give --append to add "
       "this run's lines to it\n",
       {"fnfound.lst"}},
      {"update, both left, in other letter cases",
       {"update", "--extra", "--new", "Master.New"},
       {"master.new", "FNFOUND.LST"},
       "qexupdate: Master.New and fnfound.lst are already there: rename or remove them, or give "
       "--append to add this run's lines to them\n",
       {"master.new", "FNFOUND.LST"}},
      {"duplicates, the report left",
       {"duplicates", "--report", "DUPS.TXT"},
       {"DUPS.TXT"},
       "qexupdate: DUPS.TXT is already there: rename or remove it, or give --append to add this "
       "run's lines to it\n",
       {"DUPS.TXT"}},
      {"list, the list left",
       {"list", "--output", "download.lst"},
       {"DOWNLOAD.LST"},
       "qexupdate: download.lst is already there: rename or remove it, or give --append to add "
       "this run's lines to it\n",
       {"DOWNLOAD.LST"}},
  };
  for (const Case& testCase : cases) {
    for (bool append : {false, true}) {
      std::string label = std::string(testCase.name) + (append ? ", --append" : "");
      TempDir dir;
      copyDemo(dir);
      for (const std::string& name : testCase.there) writeFileBytes(dir.path + "/" + name, left);
      std::string before = listDirectory();
      std::vector<std::string> arguments = testCase.arguments;
      if (append) arguments.push_back("--append");
      JobRun run = runUnattended(arguments);
      if (!append) {
        EXPECT_EQ(run.status, 1) << label;
        EXPECT_EQ(run.err, testCase.message) << label;
        EXPECT_EQ(run.out, "") << label;
        EXPECT_EQ(listDirectory(), before) << label << ": nothing ran";
        for (const std::string& name : testCase.there)
          EXPECT_EQ(readFileBytes(dir.path + "/" + name), left) << label << ": " << name;
      } else {
        EXPECT_EQ(run.status, 0) << label << "\n" << run.err;
        for (const std::string& name : testCase.written) {
          std::string freshName = name == "master.new"    ? "MASTER.NEW"
                                  : name == "FNFOUND.LST" ? "fnfound.lst"
                                                          : name;
          EXPECT_EQ(readFileBytes(dir.path + "/" + name),
                    left + readFileBytes(fresh.path + "/" + freshName))
              << label << ": " << name;
        }
      }
    }
  }
}

// An output that is a link, even a dangling one, is there too.
TEST(UnattendedEndToEnd, AnOutputThatIsALinkIsThere) {
  TempDir dir;
  copyDemo(dir);
  ASSERT_EQ(symlink("nowhere/at/all", (dir.path + "/MASTER.NEW").c_str()), 0);
  JobRun run = runUnattended({"update"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err.rfind("qexupdate: MASTER.NEW is already there", 0), 0u) << run.err;
  EXPECT_FALSE(fileExists(dir.path + "/nowhere"));
}

TEST(UnattendedEndToEnd, AFailureIsReportedOnStandardErrorWithStatus1) {
  TempDir dir;
  copyDemo(dir);
  JobRun run = runUnattended({"update", "--new", "missing/master.new"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err,
            "qexupdate: Path not found while merging the master directory (MISSING/MASTER.NEW)\n");
  EXPECT_EQ(run.out, "");
}

// What would stop the update at its first steps, or only at the merge once every folder was
// listed, is found before it runs anything: each thing wrong in a line of its own, status 1,
// and the folder as it was.
TEST(UnattendedEndToEnd, TheUpdateChecksWhatItNeedsBeforeItRunsAnything) {
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    std::function<void(const std::string&)> spoil;  // given the folder's path
    std::vector<std::string> environment;           // $ stands for the folder's path
    bool unprivileged;
    std::string err;  // $ stands for the folder's path
  };
  auto remove = [](const char* name) {
    return [name](const std::string& path) { std::filesystem::remove(path + "/" + name); };
  };
  const Case cases[] = {
      {"no master directory",
       {"update"},
       remove("MASTER.DIR"),
       {},
       false,
       "qexupdate: the master directory MASTER.DIR is not there\n"},
      {"the master directory named in lower case is not there either",
       {"update", "--master", "old.dir"},
       [](const std::string&) {},
       {},
       false,
       "qexupdate: the master directory old.dir is not there\n"},
      {"the master directory is a folder",
       {"update", "--master", "files"},
       [](const std::string&) {},
       {},
       false,
       "qexupdate: the master directory files is a folder, not a file\n"},
      {"the master directory is a pipe",
       {"update"},
       [](const std::string& path) {
         std::filesystem::remove(path + "/MASTER.DIR");
         mkfifo((path + "/MASTER.DIR").c_str(), 0644);
       },
       {},
       false,
       "qexupdate: the master directory MASTER.DIR is not a plain file\n"},
      {"the master directory may not be read",
       {"update"},
       [](const std::string& path) { chmod((path + "/MASTER.DIR").c_str(), 0200); },
       {},
       true,
       "qexupdate: the master directory MASTER.DIR cannot be read (Permission denied)\n"},
      {"the folder of the master directory is not there",
       {"update", "--master", "old/MASTER.DIR"},
       [](const std::string&) {},
       {},
       false,
       "qexupdate: the master directory old/MASTER.DIR cannot be reached (Path not found)\n"},
      {"no directory list",
       {"update"},
       remove("DIRLIST"),
       {},
       false,
       "qexupdate: the directory list DIRLIST is not there\n"},
      {"an empty directory list",
       {"update", "--dirlist", "dirs.txt"},
       [](const std::string& path) { writeFileBytes(path + "/dirs.txt", ""); },
       {},
       false,
       "qexupdate: dirs.txt names no folder\n"},
      {"the folder may not be written",
       {"update"},
       [](const std::string& path) { chmod(path.c_str(), 0555); },
       {},
       true,
       "qexupdate: this folder ($) cannot be written: the update makes its work files and "
       "results there\n"},
      {"COMSPEC names a missing interpreter",
       {"update"},
       [](const std::string&) {},
       {"COMSPEC=$/nowhere/doscmd"},
       false,
       "qexupdate: the command interpreter $/nowhere/doscmd that COMSPEC names is not there: "
       "set COMSPEC to the interpreter's path, or unset it\n"},
      {"COMSPEC names a file that is no program",
       {"update"},
       [](const std::string& path) { chmod((path + "/DIRLIST").c_str(), 0644); },
       {"COMSPEC=$/DIRLIST"},
       false,
       "qexupdate: the command interpreter $/DIRLIST that COMSPEC names may not be run "
       "(Permission denied): set COMSPEC to the interpreter's path, or unset it\n"},
      {"everything wrong at once",
       {"update"},
       [](const std::string& path) {
         std::filesystem::remove(path + "/MASTER.DIR");
         writeFileBytes(path + "/DIRLIST", "");
       },
       {"COMSPEC=$/nowhere/doscmd"},
       false,
       "qexupdate: the master directory MASTER.DIR is not there\n"
       "qexupdate: DIRLIST names no folder\n"
       "qexupdate: the command interpreter $/nowhere/doscmd that COMSPEC names is not there: "
       "set COMSPEC to the interpreter's path, or unset it\n"},
  };
  for (const Case& testCase : cases) {
    TempDir dir;
    copyDemo(dir);
    auto inFolder = [&](std::string text) {
      for (std::size_t at; (at = text.find('$')) != std::string::npos;)
        text.replace(at, 1, dir.path);
      return text;
    };
    chmod(dir.path.c_str(), testCase.unprivileged ? 0777 : 0755);  // nobody may write there
    testCase.spoil(dir.path);
    std::vector<std::string> environment;
    for (const std::string& variable : testCase.environment)
      environment.push_back(inFolder(variable));
    std::string before = listDirectory();
    JobRun run = runUnattended(testCase.arguments, environment, testCase.unprivileged);
    chmod(dir.path.c_str(), 0755);
    EXPECT_EQ(run.status, 1) << testCase.name;
    EXPECT_EQ(run.err, inFolder(testCase.err)) << testCase.name;
    EXPECT_EQ(run.out, "") << testCase.name;
    EXPECT_EQ(listDirectory(), before) << testCase.name << ": nothing ran";
  }
}

// A script for the interpreter that notes its process and then hangs, as a command on a dead
// network mount would.
std::string hangingInterpreter(const TempDir& dir) {
  std::string path = dir.path + "/hang.sh";
  writeFileBytes(path, "#!/bin/sh\necho $$ > \"" + dir.path + "/pid\"\nexec sleep 60\n");
  chmod(path.c_str(), 0755);
  return path;
}

// SIGINT, SIGTERM and SIGHUP stop a job as Ctrl-C does: the running command ended, files
// closed, and the status names the signal.
TEST(UnattendedEndToEnd, SignalsStopTheJobWithTheirStatus) {
  for (auto [signal, status] :
       {std::pair{SIGINT, 130}, std::pair{SIGTERM, 143}, std::pair{SIGHUP, 129}}) {
    TempDir dir;
    copyDemo(dir);
    Started started = startUnattended({"update"}, {"COMSPEC=" + hangingInterpreter(dir)});
    ASSERT_TRUE(waitForFile(dir.path + "/pid")) << signal;
    pid_t command = std::stoi(readFileBytes(dir.path + "/pid"));
    kill(started.pid, signal);
    JobRun run = finish(started);
    EXPECT_EQ(run.status, status) << signal << ": " << run.err;
    EXPECT_TRUE(kill(command, 0) != 0 && errno == ESRCH) << signal << ": still running";
  }
}

// One update per folder at a time: of two at work together, one does the work and the
// other is refused at once, saying why, with the status a cron wrapper retries.
TEST(UnattendedEndToEnd, TwoUpdatesInOneFolderLeaveOneResultAndOneRefusal) {
  TempDir reference;
  copyDemo(reference);
  ASSERT_EQ(runUnattended({"update", "--extra"}).status, 0);

  TempDir dir;
  copyDemo(dir);
  // The first update's first command is held until the second has been refused.
  const std::string held = dir.path + ".held", released = dir.path + ".released";
  std::string gate = dir.path + ".gate";
  writeFileBytes(gate, "#!/bin/sh\nif [ ! -e '" + released + "' ]; then\n  : > '" + held +
                           "'\n  while [ ! -e '" + released + "' ]; do sleep 0.01; done\nfi\n" +
                           "exec '" + DOSCMD_BIN + "' \"$@\"\n");
  chmod(gate.c_str(), 0755);
  Started first = startUnattended({"update", "--extra"}, {"COMSPEC=" + gate});
  ASSERT_TRUE(waitForFile(held));
  JobRun second = runUnattended({"update", "--extra"});
  writeFileBytes(released, "");
  JobRun firstRun = finish(first);
  for (const std::string& file : {held, released, gate}) std::filesystem::remove(file);
  EXPECT_EQ(firstRun.status, 0) << firstRun.err;
  EXPECT_EQ(second.status, 75);
  EXPECT_EQ(second.err,
            "qexupdate: Another update is running in this folder at the start of the update\n");
  EXPECT_EQ(readFileBytes(dir.path + "/MASTER.NEW"), readFileBytes(reference.path + "/MASTER.NEW"));
  EXPECT_EQ(readFileBytes(dir.path + "/fnfound.lst"),
            readFileBytes(reference.path + "/fnfound.lst"));
}

// Every job refused by the lock on its folder exits 75 and writes nothing, whatever it was
// asked to write to.
TEST(UnattendedEndToEnd, AJobRefusedByTheFolderLockExits75) {
  struct Case {
    std::vector<std::string> arguments;
    std::string err;
  };
  const Case cases[] = {
      {{"update", "--extra"},
       "qexupdate: Another update is running in this folder at the start of the update\n"},
      {{"duplicates", "--report", "DUPS.TXT"},
       "qexupdate: Another update is running in this folder while searching for duplicate "
       "files\n"},
      {{"list", "--output", "-"},
       "qexupdate: Another update is running in this folder at the start of the downloadable "
       "list\n"},
  };
  for (const Case& testCase : cases) {
    std::string label = testCase.arguments[0] + " " + testCase.arguments[1];
    TempDir dir;
    copyDemo(dir);
    std::string before = listDirectory();
    int lock = open(dir.path.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_EQ(flock(lock, LOCK_EX | LOCK_NB), 0) << label;
    JobRun run = runUnattended(testCase.arguments);
    close(lock);
    EXPECT_EQ(run.status, 75) << label;
    EXPECT_EQ(run.err, testCase.err) << label;
    EXPECT_EQ(run.out, "") << label;
    EXPECT_EQ(listDirectory(), before) << label;
  }
}

// Each job answers -h and --help with its own usage and status 0, wherever among its
// options it stands, and runs nothing.
TEST(UnattendedEndToEnd, EachJobShowsItsUsage) {
  struct Case {
    std::vector<std::string> arguments;
    std::string firstLine;
    std::vector<std::string> mentions;
  };
  const Case cases[] = {
      {{"update", "--help"},
       "Usage: qexupdate update [--master FILE] [--dirlist FILE] [--new FILE]",
       {"--extra", "--diz", "--append", "the list names a folder", "75 another job"}},
      {{"update", "--extra", "-h"},
       "Usage: qexupdate update [--master FILE] [--dirlist FILE] [--new FILE]",
       {"--column N"}},
      {{"duplicates", "--help"},
       "Usage: qexupdate duplicates [--master FILE] (--report FILE | --printer) [--append]",
       {"--printer", "- writes it to standard output", "75 another job"}},
      {{"list", "-h"},
       "Usage: qexupdate list [--master FILE] --output FILE [--append]",
       {"76 characters", "- writes it to standard output", "75 another job"}},
  };
  for (const Case& testCase : cases) {
    std::string label = testCase.arguments[0] + " " + testCase.arguments.back();
    TempDir dir;
    copyDemo(dir);
    std::string before = listDirectory();
    JobRun run = runUnattended(testCase.arguments);
    EXPECT_EQ(run.status, 0) << label;
    EXPECT_EQ(run.out.substr(0, run.out.find('\n')), testCase.firstLine) << label;
    for (const std::string& mention : testCase.mentions)
      EXPECT_NE(run.out.find(mention), std::string::npos) << label << ": " << mention;
    EXPECT_EQ(run.err, "") << label;
    EXPECT_EQ(listDirectory(), before) << label;
  }
  // An option the job does not know, before the help, is still a usage error.
  JobRun run = runUnattended({"list", "--fast", "--help"});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.out, "");
}

// "-" as the report or the list is standard output: the bytes a file would get, the summary
// on standard error, nothing left in the folder or in the temporary folder, and no refusal
// of a file named "-" or of --append.
TEST(UnattendedEndToEnd, ADashWritesTheReportOrListToStandardOutput) {
  TempDir fresh;
  copyDemo(fresh);
  ASSERT_EQ(runUnattended({"duplicates", "--report", "DUPS.TXT"}).status, 0);
  ASSERT_EQ(runUnattended({"list", "--output", "DOWNLOAD.LST"}).status, 0);
  std::string report = readFileBytes(fresh.path + "/DUPS.TXT");
  std::string list = readFileBytes(fresh.path + "/DOWNLOAD.LST");
  ASSERT_FALSE(report.empty());

  struct Case {
    std::vector<std::string> arguments;
    std::string out, err;
  };
  const Case cases[] = {
      {{"duplicates", "--report", "-"}, report, "standard output: 1 line written\n"},
      {{"list", "--output", "-"}, list, "standard output: 12 lines written\n"},
      {{"list", "--output=-", "--append"}, list, "standard output: 12 lines written\n"},
  };
  for (const Case& testCase : cases) {
    std::string label = testCase.arguments[0] + " " + testCase.arguments[1];
    TempDir temporary;
    TempDir dir;
    copyDemo(dir);
    writeFileBytes(dir.path + "/-", "the keeper's own file\n");
    std::string before = listDirectory();
    JobRun run = runUnattended(testCase.arguments, {"TMPDIR=" + temporary.path});
    EXPECT_EQ(run.status, 0) << label << ": " << run.err;
    EXPECT_EQ(run.out, testCase.out) << label;
    EXPECT_EQ(run.err, testCase.err) << label;
    EXPECT_EQ(listDirectory(), before) << label;
    EXPECT_EQ(readFileBytes(dir.path + "/-"), "the keeper's own file\n") << label;
    EXPECT_EQ(listDirectory(temporary.path), "") << label;
  }
}

// Standard output that cannot take the whole text (a full disk behind it), or that is
// closed, fails the job: a list cut short never passes for done, and neither does a summary
// nobody got. What the update wrote stays whole, and nothing is left in a temporary folder.
TEST(UnattendedEndToEnd, StandardOutputThatCannotTakeItAllIsAFailure) {
  struct Case {
    const char* arguments;
    const char* redirection;
    std::string err;
  };
  const Case cases[] = {
      {"list --output -", ">/dev/full",
       "qexupdate: Disk full while writing the downloadable list (standard output)\n"},
      {"duplicates --report -", ">/dev/full",
       "qexupdate: Disk full while searching for duplicate files (standard output)\n"},
      {"page --output -", ">/dev/full",
       "qexupdate: Disk full while writing the page (standard output)\n"},
      {"list --output -", ">&-",
       "qexupdate: standard output is closed: there is nowhere to write to\n"},
      {"update", ">/dev/full", "qexupdate: standard output could not be written (Disk full)\n"},
      {"update", ">&-", "qexupdate: standard output could not be written (it is closed)\n"},
      {"list --output LIST.TXT", ">&-",
       "qexupdate: standard output could not be written (it is closed)\n"},
      {"update --help", ">/dev/full",
       "qexupdate: standard output could not be written (Disk full)\n"},
      {"--version", ">/dev/full", "qexupdate: standard output could not be written (Disk full)\n"},
  };
  TempDir reference;
  copyDemo(reference);
  ASSERT_EQ(runUnattended({"update"}).status, 0);
  const std::string newMaster = readFileBytes(reference.path + "/MASTER.NEW");
  for (const Case& testCase : cases) {
    const std::string label = std::string(testCase.arguments) + " " + testCase.redirection;
    TempDir temporary;
    TempDir dir;
    copyDemo(dir);
    std::string command = "TMPDIR='" + temporary.path + "' " + QEXUPDATE_BIN + " " +
                          testCase.arguments + " </dev/null " + testCase.redirection + " 2>'" +
                          temporary.path + ".err'";
    int status = std::system(command.c_str());
    std::string err = readFileBytes(temporary.path + ".err");
    std::filesystem::remove(temporary.path + ".err");
    ASSERT_TRUE(WIFEXITED(status)) << label;
    EXPECT_EQ(WEXITSTATUS(status), 1) << label;
    EXPECT_EQ(err, testCase.err) << label;
    EXPECT_EQ(listDirectory(temporary.path), "") << label;
    if (std::string(testCase.arguments) == "update") {
      EXPECT_EQ(readFileBytes("MASTER.NEW"), newMaster) << label;
    }
  }
}

}  // namespace
