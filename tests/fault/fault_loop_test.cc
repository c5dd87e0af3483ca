// The fault loop: an update is run once for every K-th write, open, stat, folder read or close
// a clean run makes, with that one call failing or a process killed, to prove that an update
// never leaves a wrong catalogue in silence and that the next update still writes the right
// one. It runs on the demo library and on a generated one of a few hundred folders.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/work_file_names.h"
#include "tests/fault/fault_layer.h"
#include "tests/support/pty_session.h"
#include "tests/support/test_program.h"

namespace {

const char* const menuPrompt = "Enter your selection?";
const char* const reportPrompt = "Hit any key to return to system";
// Every prompt comes within a second or so; the limit only bounds a run that hangs, and a run
// whose program has ended is seen at once, not after the limit.
constexpr int promptTimeoutMs = 60000;
constexpr int loopSlices = 3;  // each kind is cut so that ctest -j runs the slices side by side

enum class Library { demo, generated };

// What a faulted run does to the N-th event of one kind.
struct FaultKind {
  const char* name;   // the layer's name for it
  const char* label;  // how failure messages show it
  int event;          // the layer's event letter, faultEventAny for every call
  // At most this many faulted runs of the kind (every K-th event, K as large as it takes);
  // 0 tries every event.
  std::size_t mostRuns;
};

// Of the demo every write and open is tried; stats, folder reads and closes are many more.
const FaultKind demoKinds[] = {
    {"kill", "kill at write", faultEventWrite, 0},
    {"enospc", "ENOSPC at write", faultEventWrite, 0},
    {"eio", "EIO at write", faultEventWrite, 0},
    {"eacces", "EACCES at open", faultEventOpen, 0},
    {"stateio", "EIO at stat", faultEventStat, 90},
    {"direio", "EIO at folder read", faultEventDirectory, 30},
    {"closeeio", "EIO at close", faultEventClose, 30},
    {"killjob", "qexupdate killed at call", faultEventAny, 30},
    {"torn", "ENOSPC part way at write, then the cut back failing", faultEventWrite, 0},
};

// A run on the generated library takes about half a second: a few dozen runs a kind.
const FaultKind libraryKinds[] = {
    {"eio", "EIO at write", faultEventWrite, 15},
    {"eacces", "EACCES at open", faultEventOpen, 15},
    {"stateio", "EIO at stat", faultEventStat, 15},
    {"direio", "EIO at folder read", faultEventDirectory, 15},
    {"closeeio", "EIO at close", faultEventClose, 15},
    {"killjob", "qexupdate killed at call", faultEventAny, 15},
};

// The record the layer shares with every process of a run, in a file of its own.
struct SharedRecord {
  std::string path;
  FaultShared* record = nullptr;

  SharedRecord() {
    char pattern[] = "/tmp/qexfault.XXXXXX";
    int fd = mkstemp(pattern);
    if (fd < 0) throw std::runtime_error("mkstemp failed");
    path = pattern;
    void* map = MAP_FAILED;
    if (ftruncate(fd, sizeof(FaultShared)) == 0)
      map = mmap(nullptr, sizeof(FaultShared), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    close(fd);
    if (map == MAP_FAILED) throw std::runtime_error("cannot map the fault record");
    record = static_cast<FaultShared*>(map);
  }
  ~SharedRecord() {
    munmap(record, sizeof(FaultShared));
    unlink(path.c_str());
  }
  SharedRecord(const SharedRecord&) = delete;
  SharedRecord& operator=(const SharedRecord&) = delete;

  // Only between runs: no process of a run may still hold the record. The log is claimed
  // afresh, so only the counters need clearing.
  void reset() { std::memset(static_cast<void*>(record), 0, offsetof(FaultShared, events)); }
};

enum class Ending {
  finished,  // back at the main menu after the whole update, then quit with status 0
  reported,  // a failure report ("Hit any key to return to system")
  killed,    // qexupdate died of SIGKILL
  exited,    // qexupdate ended some other way, without a report
  stuck,     // a prompt did not come
};

struct RunOutcome {
  Ending ending = Ending::stuck;
  bool menuAfterUpdate = false;  // the update came back to the main menu, as after a success
  bool shortcutToMenu = false;   // ... before its last question
  std::string report;            // the report's message line
  std::string waitingFor;        // the prompt a stuck run did not show
  std::string screen;            // the last screen, for failure messages
  int exitStatus = -1;
  pid_t pid = -1;  // qexupdate's
  std::string newMaster;
  std::string notFound;
  long long milliseconds = 0;  // from the start to the end of the program
};

struct Step {
  const char* prompt;
  const char* keys;
};

// One whole update from the main menu, then quit, which runs the cleanup.
const Step updateSteps[] = {
    {menuPrompt, "1\r"},
    {"Enter the name of the MASTER Directory file", "\r"},
    {"Enter the name of the list of Directories", "\r"},
    {"Enter the name of the New file to be created", "\r"},
    {"What catagory would like the new files to be placed in", "\r"},
    {"What is the starting position of the catagory code", "\r"},
    {"Enter the index type (2=fast/1=slow)", "\r"},
    {"Enter memory type (1=512 or less/2=over 512)", "\r"},
    {"Hit ENTER to Continue...", "\r"},
    {"Would you like to search the hard drive for extra files", "y\r"},
    {menuPrompt, "4\r"},
};
constexpr std::size_t quitStep = std::size(updateSteps) - 1;

bool screenShows(PtySession& s, std::string_view text) {
  for (int row = 1; row <= 25; ++row)
    if (rowText(s, row).find(text) != std::string::npos) return true;
  return false;
}

// The dialogue clears the screen, so the prompt on row 15 is the menu drawn anew.
bool menuShown(PtySession& s) {
  return rowText(s, 15).find(menuPrompt) != std::string::npos;
}

int reportRow(PtySession& s) {
  for (int row = 25; row >= 1; --row)
    if (rowText(s, row).find(reportPrompt) != std::string::npos) return row;
  return 0;
}

std::size_t codePoints(const std::string& utf8) {
  return static_cast<std::size_t>(
      std::count_if(utf8.begin(), utf8.end(), [](char c) { return (c & 0xc0) != 0x80; }));
}

// A failure report starts a new line for the message, ends it, passes one more line and
// shows the prompt; those rows are not cleared, so the row between may hold what the screen
// showed before. A break shows "*Break*" where the cursor was, right above the prompt. A
// message longer than a row runs on from a full row above.
std::string reportMessage(PtySession& s, int promptRow) {
  const std::string breakText = "*Break*";
  std::string above = rowText(s, promptRow - 1);
  if (above.size() >= breakText.size() &&
      above.compare(above.size() - breakText.size(), breakText.size(), breakText) == 0)
    return breakText;
  int row = promptRow - 2;
  if (row < 1) return "";
  std::string message = rowText(s, row);
  while (row > 1 && codePoints(rowText(s, row - 1)) == 80) message = rowText(s, --row) + message;
  return message;
}

// The first line where the two texts part, for failure messages.
std::string firstDifference(const std::string& actual, const std::string& expected) {
  if (actual == expected) return "as in the clean run";
  std::size_t at = 0;
  while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) ++at;
  std::size_t lineStart = actual.rfind('\n', at == 0 ? 0 : at - 1);
  lineStart = lineStart == std::string::npos || at == 0 ? 0 : lineStart + 1;
  auto lineOf = [&](const std::string& text) {
    if (lineStart >= text.size()) return std::string("<end of file>");
    std::size_t end = text.find("\r\n", lineStart);
    return "\"" + text.substr(lineStart, end == std::string::npos ? end : end - lineStart) + "\"";
  };
  return "at byte " + std::to_string(at) + ", line " + lineOf(actual) +
         " where the clean run has " + lineOf(expected);
}

const char* describe(Ending ending) {
  switch (ending) {
    case Ending::finished:
      return "finished";
    case Ending::reported:
      return "failure report";
    case Ending::killed:
      return "qexupdate killed";
    case Ending::exited:
      return "ended without a report";
    case Ending::stuck:
      return "stuck";
  }
  return "?";
}

RunOutcome runUpdate(const std::string& directory, const std::vector<std::string>& environment) {
  PtyOptions options;
  options.directory = directory;
  options.environment = environment;
  const auto started = std::chrono::steady_clock::now();
  PtySession s = startSession(options);
  RunOutcome outcome;
  outcome.pid = s.pid;
  std::size_t step = 0;
  bool reported = false;
  for (; step < std::size(updateSteps); ++step) {
    const bool menuStep = step == 0 || step == quitStep;
    // Until the dialogue has cleared it, the menu on the screen is the one just answered.
    const bool menuMayReturn = step >= 2;
    const char* prompt = updateSteps[step].prompt;
    // A killed qexupdate may leave a command holding the terminal: its end is looked for too.
    waitUntil(
        s,
        [&] {
          return reportRow(s) != 0 || (menuMayReturn && menuShown(s)) ||
                 (menuStep ? menuShown(s) : screenShows(s, prompt)) || waitForExit(s, 0);
        },
        promptTimeoutMs);
    if (reportRow(s) != 0) {
      reported = true;
      break;
    }
    if (s.exited && !(menuStep ? menuShown(s) : screenShows(s, prompt))) break;
    if (menuMayReturn && menuShown(s)) {
      outcome.menuAfterUpdate = true;
      outcome.shortcutToMenu = step != quitStep;
      step = quitStep;
    } else if (!(menuStep ? menuShown(s) : screenShows(s, prompt))) {
      outcome.waitingFor = prompt;
      break;
    }
    sendKeys(s, updateSteps[step].keys);
  }
  if (step == std::size(updateSteps)) {
    // The cleanup that quitting runs may fail too.
    waitUntil(
        s, [&] { return reportRow(s) != 0 || waitForExit(s, 0); }, promptTimeoutMs);
    reported = reportRow(s) != 0;
  }
  if (reported) {
    outcome.ending = Ending::reported;
    outcome.report = reportMessage(s, reportRow(s));
    outcome.screen = dumpScreen(s);
    // Every channel is closed before the report's prompt shows, so nothing is left to
    // write. SIGTERM ends the key wait at once, where a key is taken only after a pause.
    kill(s.pid, SIGTERM);
    waitForExit(s, promptTimeoutMs);
  } else if (waitForExit(s, step == std::size(updateSteps) ? promptTimeoutMs : 500)) {
    outcome.exitStatus = s.exitStatus;
    if (s.exitStatus == 128 + SIGKILL)
      outcome.ending = Ending::killed;
    else if (step == std::size(updateSteps) && s.exitStatus == 0)
      outcome.ending = Ending::finished;
    else
      outcome.ending = Ending::exited;
    outcome.screen = dumpScreen(s);
  } else {
    if (outcome.waitingFor.empty()) outcome.waitingFor = "the end of the program";
    outcome.screen = dumpScreen(s);
  }
  outcome.exitStatus = s.exitStatus;
  outcome.milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::steady_clock::now() - started)
                             .count();
  return outcome;
}

// The result files of a run in the current directory; a missing file reads as empty.
void readResults(RunOutcome& outcome) {
  outcome.newMaster = fileExists("MASTER.NEW") ? readFileBytes("MASTER.NEW") : "";
  outcome.notFound = fileExists("fnfound.lst") ? readFileBytes("fnfound.lst") : "";
}

// Empty, or the beginning of the full text up to the end of one of its lines.
bool isWholeLinePrefix(const std::string& start, const std::string& full) {
  if (start.empty()) return true;
  return start.size() <= full.size() && full.compare(0, start.size(), start) == 0 &&
         start.size() >= 2 && start.compare(start.size() - 2, 2, "\r\n") == 0;
}

bool isPrefix(const std::string& start, const std::string& full) {
  return start.size() <= full.size() && full.compare(0, start.size(), start) == 0;
}

// What the failure report says when a torn piece could not be cut back to whole lines.
const char* const partialLineWarning = "may end in a partial line";

void copyDemo(const std::string& directory) {
  std::filesystem::copy(SOURCE_DIR "/demo", directory, std::filesystem::copy_options::recursive);
}

// A library of 300 folders of ten files each, from a fixed pattern: a heading and eight
// entries a folder in the catalogue (some with a description line below), one entry whose
// file is gone, and two files the catalogue does not hold yet, for the extra search. The
// directory list and the catalogue end in CR LF, as the keeper's files do.
void writeGeneratedLibrary(const std::string& directory) {
  constexpr int folders = 300;
  std::string directoryList;
  std::string master = "  A generated library of " + std::to_string(folders) + " folders.\r\n";
  for (int folder = 0; folder < folders; ++folder) {
    char name[32];
    std::snprintf(name, sizeof name, "lib/area%03d", folder);
    std::filesystem::create_directories(directory + "/" + name);
    directoryList += std::string(name) + "\r\n";
    master += "  Area " + std::to_string(folder) + ".\r\n";
    for (int file = 0; file < 10; ++file) {
      char fileName[16];
      std::snprintf(fileName, sizeof fileName, "F%03dN%02d.ZIP", folder, file);
      const int size = 40 + (folder * 7 + file * 13) % 900;
      writeFileBytes(directory + "/" + name + "/" + fileName, std::string(size, 'x'));
      if (file >= 8) continue;  // left for the extra search
      char line[128];
      std::snprintf(line, sizeof line, "%-13s%8d  01-01-90  Generated entry %-27dUPL", fileName,
                    size, folder * 10 + file);
      master += std::string(line) + "\r\n";
      if (file % 3 == 0) master += "  More about entry " + std::to_string(file) + ".\r\n";
    }
    char gone[128];
    std::snprintf(gone, sizeof gone, "G%03dGONE.ZIP %8d  02-02-90  Gone%39sUPL", folder,
                  1000 + folder, "");
    master += std::string(gone) + "\r\n";
  }
  writeFileBytes(directory + "/DIRLIST", directoryList);
  writeFileBytes(directory + "/MASTER.DIR", master);
}

void writeLibrary(Library library, const std::string& directory) {
  if (library == Library::demo)
    copyDemo(directory);
  else
    writeGeneratedLibrary(directory);
}

std::vector<std::string> layerEnvironment(const SharedRecord& shared, int loggedKind) {
  return {"LD_PRELOAD=" FAULT_LAYER_PATH, FAULT_SHARED_VARIABLE "=" + shared.path,
          std::string(FAULT_LOG_VARIABLE "=") + static_cast<char>(loggedKind)};
}

std::string describeEvent(const FaultEvent& event) {
  return std::string(event.command) + " -> " + event.target;
}

// The sort of a call: its process and file with every run of digits made one '#', so that
// the listing of lib/area022 and that of lib/area059 are calls of one sort.
std::string sortOf(const FaultEvent& event) {
  std::string sort;
  for (char c : describeEvent(event) + " " + static_cast<char>(event.kind)) {
    const bool digit = c >= '0' && c <= '9';
    if (!digit)
      sort += c;
    else if (sort.empty() || sort.back() != '#')
      sort += '#';
  }
  return sort;
}

std::uint64_t countOf(const FaultShared& record, int kind) {
  switch (kind) {
    case faultEventWrite:
      return record.writes;
    case faultEventOpen:
      return record.opens;
    case faultEventStat:
      return record.stats;
    case faultEventDirectory:
      return record.directoryReads;
    case faultEventClose:
      return record.closes;
    default:
      return record.calls;
  }
}

// What a clean run does: its result and the events of one kind in the order they were
// counted (among all calls for faultEventAny).
struct Reference {
  std::string newMaster;
  std::string notFound;
  std::vector<FaultEvent> events;
};

::testing::AssertionResult runReference(Library library, int kind, Reference& reference) {
  SharedRecord shared;
  TempDir dir;
  writeLibrary(library, dir.path);
  RunOutcome outcome = runUpdate(dir.path, layerEnvironment(shared, kind));
  if (outcome.ending != Ending::finished)
    return ::testing::AssertionFailure()
           << "the clean run did not finish: " << describe(outcome.ending) << " " << outcome.report
           << outcome.waitingFor << "\n"
           << outcome.screen;
  readResults(outcome);
  reference.newMaster = outcome.newMaster;
  reference.notFound = outcome.notFound;
  const FaultShared& record = *shared.record;
  if (record.logged > faultLoggedEvents)
    return ::testing::AssertionFailure()
           << "the layer logged only " << faultLoggedEvents << " of " << record.logged << " events";
  const bool everyCall = kind == faultEventAny;
  for (std::uint32_t i = 0; i < record.logged; ++i) reference.events.push_back(record.events[i]);
  std::sort(reference.events.begin(), reference.events.end(),
            [&](const FaultEvent& a, const FaultEvent& b) {
              return everyCall ? a.call < b.call : a.number < b.number;
            });
  if (reference.events.size() != countOf(record, kind))
    return ::testing::AssertionFailure() << "the event log does not match the counters";
  if (reference.newMaster.empty() || reference.notFound.empty())
    return ::testing::AssertionFailure() << "the clean run wrote no result";
  return ::testing::AssertionSuccess();
}

// The programs under test may be built with AddressSanitizer, which by default refuses to
// start when another library is loaded ahead of its runtime; the layer has to be.
void allowPreloadedLayer() {
  unsetenv("COMSPEC");
  const char* current = std::getenv("ASAN_OPTIONS");
  std::string options = current ? current : "";
  if (options.find("verify_asan_link_order") == std::string::npos)
    setenv("ASAN_OPTIONS",
           (options.empty() ? "" : options + ":").append("verify_asan_link_order=0").c_str(), 1);
}

// QEXFAULT_STRIDE=K tries every K-th event of every kind (1: all of them, for a thorough
// run by hand); without it, the sanitizer build, several times slower, tries every third.
int givenStride() {
  if (const char* stride = std::getenv("QEXFAULT_STRIDE"); stride && std::atoi(stride) > 0)
    return std::atoi(stride);
  return 0;
}

int loopStride() {
  if (givenStride() > 0) return givenStride();
#ifdef FAULT_LOOP_SANITIZED
  return 3;
#else
  return 1;
#endif
}

// Checks 1 to 3 on a faulted run: the old master directory untouched, the results whole-line
// prefixes of the clean ones, and either the clean result, a failure report naming a cause, or
// qexupdate itself killed by the fault. Returns the verdict for the summary.
std::string checkFaultedRun(const std::string& label, const RunOutcome& outcome,
                            const FaultShared& record, const Reference& reference,
                            const std::string& master) {
  std::string verdict;
  EXPECT_EQ(readFileBytes("MASTER.DIR"), master) << label << ": MASTER.DIR changed\n"
                                                 << outcome.screen;
  // Only a report that says the file may end in a partial line may leave one there.
  const bool partialSaid = outcome.ending == Ending::reported &&
                           outcome.report.find(partialLineWarning) != std::string::npos;
  auto prefixOf = [&](const std::string& start, const std::string& full) {
    return partialSaid ? isPrefix(start, full) : isWholeLinePrefix(start, full);
  };
  const bool newMasterPrefix = prefixOf(outcome.newMaster, reference.newMaster);
  const bool notFoundPrefix = prefixOf(outcome.notFound, reference.notFound);
  EXPECT_TRUE(newMasterPrefix) << label
                               << ": MASTER.NEW is not a whole-line prefix of the clean result, "
                               << firstDifference(outcome.newMaster, reference.newMaster) << "\n"
                               << outcome.screen;
  EXPECT_TRUE(notFoundPrefix) << label
                              << ": fnfound.lst is not a whole-line prefix of the clean result, "
                              << firstDifference(outcome.notFound, reference.notFound) << "\n"
                              << outcome.screen;
  if (!newMasterPrefix || !notFoundPrefix) verdict += "; RESULT NOT A PREFIX";

  // Back at the menu is what a success looks like, whatever the quit's cleanup says later.
  const bool sameResult =
      outcome.newMaster == reference.newMaster && outcome.notFound == reference.notFound;
  if (outcome.menuAfterUpdate) {
    EXPECT_TRUE(sameResult) << label << ": the update came back to the main menu"
                            << (outcome.shortcutToMenu ? " early" : "")
                            << " with a wrong result: MASTER.NEW "
                            << firstDifference(outcome.newMaster, reference.newMaster)
                            << "; fnfound.lst "
                            << firstDifference(outcome.notFound, reference.notFound) << "\n"
                            << outcome.screen;
    verdict += sameResult ? "; clean result" : "; WRONG RESULT IN SILENCE";
  }
  switch (outcome.ending) {
    case Ending::reported:
      EXPECT_FALSE(outcome.report.empty()) << label << ": a failure report that names no cause\n"
                                           << outcome.screen;
      break;
    case Ending::killed:
      EXPECT_TRUE(record.fired == 1 &&
                  (record.killed != 0 ? record.killed : record.hit.pid) == outcome.pid)
          << label << ": qexupdate died of a SIGKILL it was not sent\n"
          << outcome.screen;
      break;
    case Ending::finished:
      break;  // checked as a return to the menu
    case Ending::exited:
      ADD_FAILURE() << label << ": qexupdate ended with status " << outcome.exitStatus
                    << " and no failure report\n"
                    << outcome.screen;
      verdict += " " + std::to_string(outcome.exitStatus);
      break;
    case Ending::stuck:
      ADD_FAILURE() << label << ": no \"" << outcome.waitingFor << "\"\n" << outcome.screen;
      verdict += " at \"" + outcome.waitingFor + "\"";
      break;
  }
  return verdict;
}

// The processes whose working directory is the folder: commands a killed job left running
// (this test works there too, and is not one of them).
std::vector<pid_t> processesIn(const std::string& directory) {
  std::vector<pid_t> found;
  std::error_code ignored;
  const std::filesystem::path folder = std::filesystem::canonical(directory, ignored);
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ignored)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code unreadable;
    const auto pid = static_cast<pid_t>(std::stol(name));
    if (pid != getpid() &&
        std::filesystem::read_symlink(entry.path() / "cwd", unreadable) == folder)
      found.push_back(pid);
  }
  return found;
}

// Waits until no process works in the folder any more, so that the next run (and the
// removal of the folder) meets none. One that is still there after a long while is a
// command that hangs: it is ended, and the run fails.
void waitForCommandsToEnd(const std::string& label, const std::string& directory) {
  for (int round = 0; round < 600 && !processesIn(directory).empty(); ++round) usleep(50000);
  const std::vector<pid_t> left = processesIn(directory);
  for (pid_t pid : left) kill(pid, SIGKILL);
  EXPECT_TRUE(left.empty()) << label << ": " << left.size()
                            << " processes still worked in the folder after 30 s";
}

// An update refused because another job still holds the folder.
bool refusedAsBusy(const RunOutcome& run) {
  return run.ending == Ending::reported &&
         run.report.find("Another update is running in this folder") != std::string::npos;
}

// Check 4: the next update in the same directory, leftovers and all, writes the clean result.
// After a killed job it is started at once, and a command the killed job left running is
// held until the next update has come as far: the next is then either refused, or writes the
// clean result. A refused one is tried again once the folder is quiet.
std::string checkNextUpdate(const std::string& label, const std::string& directory,
                            const Reference& reference, const std::string& master,
                            const SharedRecord& shared, bool afterKilledJob) {
  std::filesystem::remove("MASTER.NEW");
  std::filesystem::remove("fnfound.lst");
  const std::string leftovers = listDirectory();
  // After a killed job the next update counts its calls, for the command left running.
  std::vector<std::string> environment;
  if (afterKilledJob)
    environment = {"LD_PRELOAD=" FAULT_LAYER_PATH, FAULT_SHARED_VARIABLE "=" + shared.path,
                   FAULT_SECOND_VARIABLE "=1"};
  RunOutcome next = runUpdate(directory, environment);
  std::string refusal;
  if (afterKilledJob && refusedAsBusy(next)) {
    refusal = "; refused while busy";
    EXPECT_FALSE(fileExists("MASTER.NEW") && !readFileBytes("MASTER.NEW").empty())
        << label << ": the refused update wrote MASTER.NEW\n"
        << next.screen;
    waitForCommandsToEnd(label, directory);
    std::filesystem::remove("MASTER.NEW");
    std::filesystem::remove("fnfound.lst");
    next = runUpdate(directory, {});
  }
  readResults(next);
  const bool right = next.ending == Ending::finished && next.newMaster == reference.newMaster &&
                     next.notFound == reference.notFound;
  std::string ending =
      next.ending == Ending::finished ? "wrote a wrong result" : describe(next.ending);
  if (!next.report.empty()) ending += " \"" + next.report + "\"";
  if (!next.waitingFor.empty()) ending += " waiting for \"" + next.waitingFor + "\"";
  EXPECT_TRUE(right) << label << ": the next update" << (refusal.empty() ? "" : " after a refusal")
                     << ", in a directory holding " << leftovers << ", " << ending
                     << ": MASTER.NEW " << firstDifference(next.newMaster, reference.newMaster)
                     << "; fnfound.lst " << firstDifference(next.notFound, reference.notFound)
                     << "\n"
                     << next.screen;
  EXPECT_EQ(readFileBytes("MASTER.DIR"), master)
      << label << ": MASTER.DIR changed by the next update\n"
      << next.screen;
  if (afterKilledJob) waitForCommandsToEnd(label, directory);
  return refusal + (right ? "" : "; NEXT UPDATE WRONG") + std::string(" [next ") +
         std::to_string(next.milliseconds) + " ms]";
}

struct LoopSlice {
  Library library;
  int kind;   // index into the library's kinds
  int slice;  // 0 .. loopSlices-1
};

const FaultKind& kindOf(const LoopSlice& slice) {
  return slice.library == Library::demo ? demoKinds[slice.kind] : libraryKinds[slice.kind];
}

class FaultLoop : public ::testing::TestWithParam<LoopSlice> {};

TEST_P(FaultLoop, NoWrongCatalogueInSilence) {
  allowPreloadedLayer();
  const LoopSlice& param = GetParam();
  const FaultKind& kind = kindOf(param);
  const bool killsJob = kind.event == faultEventAny;
  Reference reference;
  ASSERT_TRUE(runReference(param.library, kind.event, reference));
  const std::vector<FaultEvent>& events = reference.events;
  // Nothing counted means the layer was not loaded, and every run below would pass unfaulted.
  ASSERT_FALSE(events.empty()) << "the clean run counted no " << kind.label;
  const std::size_t total = events.size();
  // Every stride-th event is tried; the runs of a kind are dealt out to its slices in turn.
  std::size_t stride = static_cast<std::size_t>(loopStride());
  if (kind.mostRuns != 0 && givenStride() == 0)
    stride = std::max(stride, (total + kind.mostRuns - 1) / kind.mostRuns);
  const std::size_t first = total * param.slice / loopSlices + 1;
  const std::size_t last = total * (param.slice + 1) / loopSlices;
  if (first > last) GTEST_SKIP() << "a clean run has only " << total << " events of this kind";

  // Besides every stride-th event, on the demo the first of each sort of call (the same
  // command on the same sort of file) is tried, so that a rare call is not stepped over. The
  // generated library has the demo's sorts of call many times over; a kill at any call has
  // too many sorts to try each.
  const bool eachSort = param.library == Library::demo && !killsJob;
  std::vector<bool> tried(total + 1, false);
  std::set<std::string> sorts;
  for (std::size_t n = 1; n <= total; ++n)
    tried[n] = (n - 1) % stride == 0 || (eachSort && sorts.insert(sortOf(events[n - 1])).second);

  SharedRecord shared;
  std::ostringstream summary;
  summary << kind.label << " " << first << ".." << last << " of " << total << " (every " << stride
          << " and the first of each of " << sorts.size() << " sorts of call):\n";
  const auto started = std::chrono::steady_clock::now();
  int runs = 0;
  for (std::size_t n = first; n <= last; ++n) {
    if (!tried[n]) continue;
    ++runs;
    const FaultEvent& planned = events[n - 1];
    const std::string label =
        std::string(kind.label) + " " + std::to_string(n) + " (" + describeEvent(planned) + ")";
    SCOPED_TRACE(label);  // also names the run in what the terminal harness reports
    TempDir dir;
    writeLibrary(param.library, dir.path);
    const std::string master = readFileBytes("MASTER.DIR");
    shared.reset();
    std::vector<std::string> environment = layerEnvironment(shared, kind.event);
    environment.push_back(std::string(FAULT_KIND_VARIABLE "=") + kind.name);
    environment.push_back(FAULT_AT_VARIABLE "=" + std::to_string(n));
    RunOutcome outcome = runUpdate(dir.path, environment);
    readResults(outcome);
    const FaultShared& record = *shared.record;

    // The fault must land where the clean run has the N-th event, or this run proves nothing.
    // The generated library's folders are read in the order the file system keeps them,
    // which differs from folder to folder: there a fault may land on a neighbour of the
    // planned event, which the summary shows.
    EXPECT_EQ(record.fired, 1u) << label << ": the fault did not land\n" << outcome.screen;
    if (record.fired == 1 && param.library == Library::demo) {
      EXPECT_EQ(describeEvent(record.hit), describeEvent(planned))
          << label << ": the faulted run counted its events differently\n"
          << outcome.screen;
    } else if (record.fired == 1 && describeEvent(record.hit) != describeEvent(planned)) {
      summary << "  (" << label << " landed on " << describeEvent(record.hit) << ")\n";
    }
    if (killsJob) {
      EXPECT_EQ(outcome.ending, Ending::killed)
          << label << ": qexupdate was sent SIGKILL but " << describe(outcome.ending) << "\n"
          << outcome.screen;
    }
    summary << "  " << label << ": " << describe(outcome.ending);
    if (outcome.ending == Ending::reported) summary << " \"" << outcome.report << "\"";
    summary << checkFaultedRun(label, outcome, record, reference, master) << " [faulted "
            << outcome.milliseconds << " ms]"
            << checkNextUpdate(label, dir.path, reference, master, shared, killsJob) << "\n";
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  summary << runs << " faulted runs and as many next updates in " << seconds << " s\n";
  std::cout << summary.str();
}

std::string sliceName(const ::testing::TestParamInfo<LoopSlice>& info) {
  return std::string(kindOf(info.param).name) + "_slice" + std::to_string(info.param.slice + 1);
}

std::vector<LoopSlice> allSlices(Library library) {
  const std::size_t kinds =
      library == Library::demo ? std::size(demoKinds) : std::size(libraryKinds);
  std::vector<LoopSlice> slices;
  for (int kind = 0; kind < static_cast<int>(kinds); ++kind)
    for (int slice = 0; slice < loopSlices; ++slice) slices.push_back({library, kind, slice});
  return slices;
}

INSTANTIATE_TEST_SUITE_P(DemoUpdate, FaultLoop, ::testing::ValuesIn(allSlices(Library::demo)),
                         sliceName);
INSTANTIATE_TEST_SUITE_P(LibraryUpdate, FaultLoop,
                         ::testing::ValuesIn(allSlices(Library::generated)), sliceName);

}  // namespace

// Beside the loop: single jobs faulted, killed or signalled at chosen points, each followed
// by the next job in the same folder.
namespace {

// A job line run through the shell, as a crontab or a terminal runs it; the status as the
// shell gives it (128 and the signal for a job a signal ended).
int runInShell(const std::string& line) {
  int status = std::system(line.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The layer's variables for a job line: counting and logging one kind of event, and the
// fault at the chosen one when a kind is given.
std::string layerVariables(const SharedRecord& shared, char logged, const std::string& kind = "",
                           std::uint64_t at = 0) {
  std::string variables = "LD_PRELOAD=" FAULT_LAYER_PATH " " FAULT_SHARED_VARIABLE "=" +
                          shared.path + " " FAULT_LOG_VARIABLE "=" + std::string(1, logged);
  if (!kind.empty())
    variables +=
        " " FAULT_KIND_VARIABLE "=" + kind + " " FAULT_AT_VARIABLE "=" + std::to_string(at);
  return variables;
}

std::vector<FaultEvent> loggedEvents(const FaultShared& record) {
  std::vector<FaultEvent> events(
      record.events, record.events + std::min<std::uint32_t>(record.logged, faultLoggedEvents));
  std::sort(events.begin(), events.end(),
            [](const FaultEvent& a, const FaultEvent& b) { return a.number < b.number; });
  return events;
}

// A catalogue of many entries, for jobs whose output goes out in several pieces.
std::string largeMaster(int entries) {
  std::string master;
  for (int n = 0; n < entries; ++n) {
    char line[128];
    std::snprintf(line, sizeof line, "F%07d.ZIP %8d  01-01-90  Entry %-37dUPL", n, 100 + n, n);
    if (n % 4 == 0) master += "  About entry " + std::to_string(n) + ".\r\n";
    master += std::string(line) + "\r\n";
  }
  return master;
}

std::vector<std::string> namesStartingWith(const std::string& folder, const std::string& prefix) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    std::string name = entry.path().filename().string();
    if (name.rfind(prefix, 0) == 0) names.push_back(name);
  }
  return names;
}

const std::string job = QEXUPDATE_BIN;

// A page job killed at each write of its page leaves the old page as it was and a partial
// page only its owner may read, never one a web server serving the folder could show; the
// next page job for the same page removes it.
TEST(KilledJobs, ThePagesPartialIsPrivateAndTheNextPageJobRemovesIt) {
  allowPreloadedLayer();
  SharedRecord shared;
  TempDir dir;
  writeFileBytes("MASTER.DIR", largeMaster(40000));
  ASSERT_EQ(mkdir("www", 0755), 0);
  ASSERT_EQ(runInShell(layerVariables(shared, faultEventWrite) + " " + job +
                       " page --output www/index.html >/dev/null"),
            0);
  std::vector<FaultEvent> pieces;
  for (const FaultEvent& event : loggedEvents(*shared.record))
    if (std::string(event.target).find("www/.index.html.part-") == 0) pieces.push_back(event);
  ASSERT_GE(pieces.size(), 2u) << "the page goes out in several pieces";
  for (const FaultEvent& piece : pieces) {
    const std::string label = "killed at write " + std::to_string(piece.number);
    writeFileBytes("www/index.html", "the old page");
    shared.reset();
    EXPECT_EQ(runInShell(layerVariables(shared, faultEventWrite, "kill", piece.number) + " " + job +
                         " page --output www/index.html >/dev/null 2>&1"),
              128 + SIGKILL)
        << label;
    EXPECT_EQ(readFileBytes("www/index.html"), "the old page") << label;
    const std::vector<std::string> partial = namesStartingWith("www", ".index.html.part-");
    ASSERT_EQ(partial.size(), 1u) << label;
    struct stat info;
    ASSERT_EQ(stat(("www/" + partial[0]).c_str(), &info), 0) << label;
    EXPECT_EQ(info.st_mode & 0777, 0600u) << label << ": the partial page may be read by others";
    EXPECT_EQ(runInShell(job + " page --output www/index.html >/dev/null"), 0) << label;
    EXPECT_EQ(listDirectory("www"), "index.html") << label;
  }
}

// A sort killed while it holds its runs (SIGKILL, the out-of-memory killer: no handler
// runs) leaves them beside the data; the next update removes them, and a spill file a killed
// update left, and writes the clean result. The sort reads from a pipe this test holds, so it
// is killed at a known point: with its runs made, waiting for more input.
TEST(KilledJobs, TheNextUpdateRemovesTheRunsOfAKilledSort) {
  allowPreloadedLayer();
  TempDir clean;
  copyDemo(clean.path);
  ASSERT_EQ(runInShell(job + " update --extra >/dev/null"), 0);
  const std::string newMaster = readFileBytes("MASTER.NEW");
  TempDir dir;
  copyDemo(dir.path);
  int input[2];
  ASSERT_EQ(pipe(input), 0);
  pid_t sort = fork();
  if (sort == 0) {
    dup2(input[0], 0);
    close(input[0]);
    close(input[1]);
    setenv("DOSCMD_SORT_RUN_BYTES", "100", 1);
    execl(DOSCMD_BIN, "doscmd", "/C", "sort>SORTED.TXT", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(input[0]);
  std::string lines;
  for (int n = 0; n < 100; ++n) lines += "LINE " + std::to_string(1000 - n) + "\r\n";
  ASSERT_EQ(write(input[1], lines.data(), lines.size()), static_cast<ssize_t>(lines.size()));
  // About ten runs of 100 bytes: once it waits for more input, the sort has made most.
  for (int round = 0; round < 3000 && namesStartingWith(".", sortRunPrefix).size() < 3; ++round)
    usleep(10000);
  const std::size_t runs = namesStartingWith(".", sortRunPrefix).size();
  kill(sort, SIGKILL);
  waitpid(sort, nullptr, 0);
  close(input[1]);
  ASSERT_GE(runs, 3u) << "the sort did not make its runs";
  writeFileBytes("QEXSPILL.a1B2c3", std::string(4096, 'x'));
  EXPECT_EQ(runInShell(job + " update --extra >/dev/null"), 0);
  EXPECT_EQ(namesStartingWith(".", sortRunPrefix).size(), 0u);
  EXPECT_EQ(namesStartingWith(".", spillFilePrefix).size(), 0u);
  EXPECT_EQ(readFileBytes("MASTER.NEW"), newMaster);
}

// A job writing to standard output, killed at each of its writes: what a reader has is whole
// lines (the list: a whole-line prefix of the full list), and no folder is left under TMPDIR.
TEST(KilledJobs, StandardOutputHoldsWholeLinesWhereverTheJobIsKilled) {
  allowPreloadedLayer();
  struct Case {
    const char* name;
    std::string arguments;
    int entries;  // enough for several pieces
  };
  const Case cases[] = {
      {"the list", "list --output -", 4000},
      {"the page", "page --output -", 40000},
  };
  for (const Case& testCase : cases) {
    SharedRecord shared;
    TempDir temporary;
    TempDir dir;
    writeFileBytes("MASTER.DIR", largeMaster(testCase.entries));
    const std::string out = dir.path + "/OUT.TXT";
    const std::string line = " TMPDIR=" + temporary.path + " " + job + " " + testCase.arguments +
                             " >" + out + " 2>/dev/null";
    ASSERT_EQ(runInShell(layerVariables(shared, faultEventWrite) + line), 0) << testCase.name;
    const std::string full = readFileBytes(out);
    std::vector<FaultEvent> pieces;
    for (const FaultEvent& event : loggedEvents(*shared.record))
      if (std::string(event.target) == "OUT.TXT") pieces.push_back(event);
    ASSERT_GE(pieces.size(), 2u) << testCase.name << ": the text goes out in several pieces";
    for (const FaultEvent& piece : pieces) {
      const std::string label =
          std::string(testCase.name) + " killed at write " + std::to_string(piece.number);
      shared.reset();
      EXPECT_EQ(runInShell(layerVariables(shared, faultEventWrite, "kill", piece.number) + line),
                128 + SIGKILL)
          << label;
      const std::string got = readFileBytes(out);
      if (testCase.arguments.rfind("list", 0) == 0) {
        EXPECT_TRUE(isWholeLinePrefix(got, full)) << label << ": " << firstDifference(got, full);
        EXPECT_LT(got.size(), full.size()) << label;
      } else {
        EXPECT_TRUE(got.empty() || got.back() == '\n') << label << ": a torn last line";
      }
      EXPECT_EQ(listDirectory(temporary.path), "") << label;
    }
  }
}

// Started with nohup, or in the background of a shell (SIGINT and SIGQUIT ignored), an
// update is not stopped by the hangup of its session nor by a Ctrl-C meant for another job:
// the signals reach it at points all through the run, and it writes the clean result.
TEST(Signals, ANohupUpdateSurvivesHangupInterruptAndQuit) {
  allowPreloadedLayer();
  SharedRecord shared;
  std::string newMaster, summary;
  std::uint64_t calls = 0;
  {
    TempDir clean;
    copyDemo(clean.path);
    ASSERT_EQ(runInShell(layerVariables(shared, faultEventAny) + " " + job +
                         " update --extra >SUMMARY.TXT </dev/null"),
              0);
    newMaster = readFileBytes("MASTER.NEW");
    summary = readFileBytes("SUMMARY.TXT");
    calls = shared.record->calls;
  }
  ASSERT_GT(calls, 20u);
  for (std::uint64_t at = 1; at <= calls; at += calls / 8) {
    const std::string label = "signals at call " + std::to_string(at);
    TempDir dir;
    copyDemo(dir.path);
    shared.reset();
    const int status = runInShell("sh -c 'trap \"\" INT QUIT; exec nohup env " +
                                  layerVariables(shared, faultEventAny, "signaljob", at) + " " +
                                  job + " update --extra' >" + dir.path + "/SUMMARY.TXT 2>" +
                                  dir.path + "/ERRORS.TXT </dev/null");
    EXPECT_EQ(shared.record->fired, 1u) << label;
    EXPECT_EQ(status, 0) << label << ": " << readFileBytes("ERRORS.TXT");
    EXPECT_EQ(readFileBytes("MASTER.NEW"), newMaster) << label;
    EXPECT_EQ(readFileBytes("SUMMARY.TXT"), summary) << label;
  }
}

// A folder whose file system keeps no locks says so, naming the folder, and nothing runs.
TEST(Locks, AFileSystemWithoutLocksIsSaid) {
  allowPreloadedLayer();
  struct Case {
    const char* arguments;
    const char* where;
  };
  const Case cases[] = {
      {"update", "at the start of the update"},
      {"list --output LIST.TXT", "at the start of the downloadable list"},
  };
  for (const Case& testCase : cases) {
    SharedRecord shared;
    TempDir dir;
    copyDemo(dir.path);
    const std::string before = listDirectory();
    EXPECT_EQ(runInShell(layerVariables(shared, faultEventAny, "enolck", 0) + " " + job + " " +
                         testCase.arguments + " >/dev/null 2>ERRORS.TXT"),
              1)
        << testCase.arguments;
    const std::string folder = std::filesystem::canonical(dir.path).string();
    EXPECT_EQ(readFileBytes("ERRORS.TXT"),
              "qexupdate: This folder's file system does not "
              "support locks " +
                  std::string(testCase.where) + " (" + folder + ")\n")
        << testCase.arguments;
    std::filesystem::remove("ERRORS.TXT");
    EXPECT_EQ(listDirectory(), before) << testCase.arguments;
  }
}

}  // namespace
