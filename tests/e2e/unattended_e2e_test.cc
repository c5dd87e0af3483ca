// The jobs run unattended, as cron runs them: no terminal, the answers as options. What they
// write is compared with what the same answers typed into the program in a terminal write,
// and every exit status is tried.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/pty_session.h"
#include "tests/support/test_program.h"

extern char** environ;

namespace {

struct JobRun {
  int status = -1;  // the exit status, or 128 + the signal
  std::string out, err;
};

struct Started {
  pid_t pid = -1;
  int outFd = -1, errFd = -1;
};

// Starts qexupdate with the arguments, standard input /dev/null, TERM unset, output to pipes.
Started startUnattended(const std::vector<std::string>& arguments,
                        const std::vector<std::string>& extraEnvironment = {}) {
  int out[2], err[2];
  if (pipe(out) != 0 || pipe(err) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  for (int fd : {out[0], out[1], err[0], err[1]}) posix_spawn_file_actions_addclose(&actions, fd);
  std::vector<std::string> words = {QEXUPDATE_BIN};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  std::vector<std::string> variables;
  for (char** v = environ; *v; ++v) {
    std::string_view text = *v;
    if (text.rfind("TERM=", 0) != 0 && text.rfind("COMSPEC=", 0) != 0) variables.emplace_back(text);
  }
  variables.insert(variables.end(), extraEnvironment.begin(), extraEnvironment.end());
  std::vector<char*> envp;
  for (std::string& variable : variables) envp.push_back(variable.data());
  envp.push_back(nullptr);
  Started started;
  posix_spawn(&started.pid, QEXUPDATE_BIN, &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  close(err[1]);
  started.outFd = out[0];
  started.errFd = err[0];
  return started;
}

JobRun finish(Started started) {
  JobRun run;
  for (auto [fd, text] : {std::pair{started.outFd, &run.out}, std::pair{started.errFd, &run.err}}) {
    char chunk[4096];
    ssize_t n;
    while ((n = read(fd, chunk, sizeof chunk)) > 0) text->append(chunk, n);
    close(fd);
  }
  int status = 0;
  waitpid(started.pid, &status, 0);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return run;
}

JobRun runUnattended(const std::vector<std::string>& arguments,
                     const std::vector<std::string>& environment = {}) {
  return finish(startUnattended(arguments, environment));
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
       "MASTER.NEW: 16 lines from MASTER.DIR; "},
      {"update, index and memory type 2, no search",
       {"update", "--index", "2", "--memory=2"},
       updateDialogue("2", "2", "n"),
       {"MASTER.NEW", "fnfound.lst"},
       "MASTER.NEW: 16 lines from MASTER.DIR; "},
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
       "DOWNLOAD.LST: 16 lines written"},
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
            "MASTER.NEW: 16 lines from MASTER.DIR; 5 entries found (1 sizes changed), 2 not "
            "found (fnfound.lst), 4 added\n");
  // A listed folder that is not there makes every file on it "not found": a warning, not a
  // failure.
  EXPECT_NE(run.err.find("warning: 1 listed folder does not exist"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("nowhere"), std::string::npos) << run.err;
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
  EXPECT_EQ(added, "FILES.       |CARDS.ZIP    |");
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

TEST(UnattendedEndToEnd, AFailureIsReportedOnStandardErrorWithStatus1) {
  TempDir dir;
  copyDemo(dir);
  std::filesystem::remove(dir.path + "/DIRLIST");
  JobRun run = runUnattended({"update"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "qexupdate: File not found while listing the directories (DIRLIST)\n");
  EXPECT_EQ(run.out, "");
  EXPECT_FALSE(fileExists(dir.path + "/MASTER.NEW"));
}

// A script for the interpreter that notes its process and then hangs, as a command on a dead
// network mount would.
std::string hangingInterpreter(const TempDir& dir) {
  std::string path = dir.path + "/hang.sh";
  writeFileBytes(path, "#!/bin/sh\necho $$ > \"" + dir.path + "/pid\"\nexec sleep 60\n");
  chmod(path.c_str(), 0755);
  return path;
}

bool waitForFile(const std::string& path) {
  for (int i = 0; i < 400 && !fileExists(path); ++i) usleep(25000);
  return fileExists(path);
}

// SIGINT and SIGTERM stop a job as Ctrl-C does: the running command ended, files closed.
TEST(UnattendedEndToEnd, SignalsStopTheJobWithTheirStatus) {
  for (auto [signal, status] : {std::pair{SIGINT, 130}, std::pair{SIGTERM, 143}}) {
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

// One update per folder at a time: of two started together, one does the work and the
// other is refused at once, saying why.
TEST(UnattendedEndToEnd, TwoUpdatesInOneFolderLeaveOneResultAndOneRefusal) {
  TempDir reference;
  copyDemo(reference);
  ASSERT_EQ(runUnattended({"update", "--extra"}).status, 0);

  TempDir dir;
  copyDemo(dir);
  // The first update's first command waits until the second has been refused, so the second
  // meets it at work. The marker and the release live beside the folder, out of its listing.
  const std::string started = dir.path + ".started", release = dir.path + ".release";
  std::string held = dir.path + ".held.sh";
  writeFileBytes(held, "#!/bin/sh\nif [ ! -e \"" + release + "\" ]; then : > \"" + started +
                           "\"; while [ ! -e \"" + release +
                           "\" ]; do sleep 0.01; done; fi\nexec " + DOSCMD_BIN + " \"$@\"\n");
  chmod(held.c_str(), 0755);
  Started first = startUnattended({"update", "--extra"}, {"COMSPEC=" + held});
  EXPECT_TRUE(waitForFile(started));  // the release below ends the wait either way
  JobRun second = runUnattended({"update", "--extra"});
  writeFileBytes(release, "");
  JobRun firstRun = finish(first);
  std::filesystem::remove(started);
  std::filesystem::remove(release);
  std::filesystem::remove(held);
  EXPECT_EQ(firstRun.status, 0) << firstRun.err;
  EXPECT_EQ(second.status, 1);
  EXPECT_EQ(second.err,
            "qexupdate: Another update is running in this folder at the start of the update\n");
  EXPECT_EQ(readFileBytes(dir.path + "/MASTER.NEW"), readFileBytes(reference.path + "/MASTER.NEW"));
  EXPECT_EQ(readFileBytes(dir.path + "/fnfound.lst"),
            readFileBytes(reference.path + "/fnfound.lst"));
}

}  // namespace
