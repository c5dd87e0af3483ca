// The fault loop: the demo update is run once for every write (and every open) a clean run
// makes, with that one call failing or its process killed, to prove that an update never
// leaves a wrong catalogue in silence and that the next update still writes the right one.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/fault/fault_layer.h"
#include "tests/support/pty_session.h"
#include "tests/support/test_program.h"

namespace {

const char* const menuPrompt = "Enter your selection?";
const char* const reportPrompt = "Hit any key to return to system";
// Every prompt of the demo update comes within a fraction of a second; the limit only
// bounds a run that hangs.
constexpr int promptTimeoutMs = 5000;
constexpr int loopSlices = 3;  // each kind is cut so that ctest -j runs the slices side by side

// What a faulted run does to the N-th event of one kind.
struct FaultKind {
  const char* name;   // the layer's name for it
  const char* label;  // how failure messages show it
  int event;          // faultEventWrite or faultEventOpen
};

const FaultKind faultKinds[] = {
    {"kill", "kill at write", faultEventWrite},
    {"enospc", "ENOSPC at write", faultEventWrite},
    {"eio", "EIO at write", faultEventWrite},
    {"eacces", "EACCES at open", faultEventOpen},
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

  // Only between runs: no process of a run may still hold the record.
  void reset() { std::memset(static_cast<void*>(record), 0, sizeof(FaultShared)); }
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
    waitUntil(
        s,
        [&] {
          return reportRow(s) != 0 || (menuMayReturn && menuShown(s)) ||
                 (menuStep ? menuShown(s) : screenShows(s, prompt));
        },
        promptTimeoutMs);
    if (reportRow(s) != 0) {
      reported = true;
      break;
    }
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
        s, [&] { return reportRow(s) != 0; }, promptTimeoutMs);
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

void copyDemo(const std::string& directory) {
  std::filesystem::copy(SOURCE_DIR "/demo", directory, std::filesystem::copy_options::recursive);
}

std::vector<std::string> layerEnvironment(const SharedRecord& shared) {
  return {"LD_PRELOAD=" FAULT_LAYER_PATH, FAULT_SHARED_VARIABLE "=" + shared.path};
}

std::string describeEvent(const FaultEvent& event) {
  return std::string(event.command) + " -> " + event.target;
}

// What a clean run does: its result and its events in the order they were counted.
struct Reference {
  std::string newMaster;
  std::string notFound;
  std::vector<FaultEvent> writes;
  std::vector<FaultEvent> opens;
};

::testing::AssertionResult runReference(Reference& reference) {
  SharedRecord shared;
  TempDir dir;
  copyDemo(dir.path);
  RunOutcome outcome = runUpdate(dir.path, layerEnvironment(shared));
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
  for (std::uint32_t i = 0; i < record.logged; ++i)
    (record.events[i].kind == faultEventWrite ? reference.writes : reference.opens)
        .push_back(record.events[i]);
  for (auto* events : {&reference.writes, &reference.opens})
    std::sort(events->begin(), events->end(),
              [](const FaultEvent& a, const FaultEvent& b) { return a.number < b.number; });
  if (reference.writes.size() != record.writes || reference.opens.size() != record.opens)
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

// The sanitizer build is several times slower; it tries every stride-th event unless
// QEXFAULT_STRIDE says otherwise.
int loopStride() {
  if (const char* stride = std::getenv("QEXFAULT_STRIDE"); stride && std::atoi(stride) > 0)
    return std::atoi(stride);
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
  const bool newMasterPrefix = isWholeLinePrefix(outcome.newMaster, reference.newMaster);
  const bool notFoundPrefix = isWholeLinePrefix(outcome.notFound, reference.notFound);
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
      EXPECT_TRUE(record.fired == 1 && record.hit.pid == outcome.pid)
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

// Check 4: the next update in the same directory, leftovers and all, writes the clean result.
std::string checkNextUpdate(const std::string& label, const std::string& directory,
                            const Reference& reference, const std::string& master) {
  std::filesystem::remove("MASTER.NEW");
  std::filesystem::remove("fnfound.lst");
  const std::string leftovers = listDirectory();
  RunOutcome next = runUpdate(directory, {});
  readResults(next);
  const bool right = next.ending == Ending::finished && next.newMaster == reference.newMaster &&
                     next.notFound == reference.notFound;
  std::string ending =
      next.ending == Ending::finished ? "wrote a wrong result" : describe(next.ending);
  if (!next.report.empty()) ending += " \"" + next.report + "\"";
  if (!next.waitingFor.empty()) ending += " waiting for \"" + next.waitingFor + "\"";
  EXPECT_TRUE(right) << label << ": the next update, in a directory holding " << leftovers << ", "
                     << ending << ": MASTER.NEW "
                     << firstDifference(next.newMaster, reference.newMaster) << "; fnfound.lst "
                     << firstDifference(next.notFound, reference.notFound) << "\n"
                     << next.screen;
  EXPECT_EQ(readFileBytes("MASTER.DIR"), master)
      << label << ": MASTER.DIR changed by the next update\n"
      << next.screen;
  return (right ? "" : "; NEXT UPDATE WRONG") + std::string(" [next ") +
         std::to_string(next.milliseconds) + " ms]";
}

struct LoopSlice {
  int kind;   // index into faultKinds
  int slice;  // 0 .. loopSlices-1
};

class FaultLoop : public ::testing::TestWithParam<LoopSlice> {};

TEST_P(FaultLoop, NoWrongCatalogueInSilence) {
  allowPreloadedLayer();
  const FaultKind& kind = faultKinds[GetParam().kind];
  Reference reference;
  ASSERT_TRUE(runReference(reference));
  const std::vector<FaultEvent>& events =
      kind.event == faultEventWrite ? reference.writes : reference.opens;
  // Nothing counted means the layer was not loaded, and every run below would pass unfaulted.
  ASSERT_FALSE(events.empty()) << "the clean run counted no " << kind.label;
  const std::size_t total = events.size();
  const std::size_t first = total * GetParam().slice / loopSlices + 1;
  const std::size_t last = total * (GetParam().slice + 1) / loopSlices;
  if (first > last) GTEST_SKIP() << "a clean run has only " << total << " events of this kind";
  const int stride = loopStride();

  SharedRecord shared;
  std::ostringstream summary;
  summary << kind.label << " " << first << ".." << last << " of " << total << " (every " << stride
          << "):\n";
  const auto started = std::chrono::steady_clock::now();
  int runs = 0;
  for (std::size_t n = first; n <= last; ++n) {
    if ((n - 1) % stride != 0) continue;
    ++runs;
    const FaultEvent& planned = events[n - 1];
    const std::string label =
        std::string(kind.label) + " " + std::to_string(n) + " (" + describeEvent(planned) + ")";
    SCOPED_TRACE(label);  // also names the run in what the terminal harness reports
    TempDir dir;
    copyDemo(dir.path);
    const std::string master = readFileBytes("MASTER.DIR");
    shared.reset();
    std::vector<std::string> environment = layerEnvironment(shared);
    environment.push_back(std::string(FAULT_KIND_VARIABLE "=") + kind.name);
    environment.push_back(FAULT_AT_VARIABLE "=" + std::to_string(n));
    RunOutcome outcome = runUpdate(dir.path, environment);
    readResults(outcome);
    const FaultShared& record = *shared.record;

    // The fault must land where the clean run has the N-th event, or this run proves nothing.
    EXPECT_EQ(record.fired, 1u) << label << ": the fault did not land\n" << outcome.screen;
    if (record.fired == 1) {
      EXPECT_EQ(describeEvent(record.hit), describeEvent(planned))
          << label << ": the faulted run counted its events differently\n"
          << outcome.screen;
    }
    summary << "  " << label << ": " << describe(outcome.ending);
    if (outcome.ending == Ending::reported) summary << " \"" << outcome.report << "\"";
    summary << checkFaultedRun(label, outcome, record, reference, master) << " [faulted "
            << outcome.milliseconds << " ms]" << checkNextUpdate(label, dir.path, reference, master)
            << "\n";
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  summary << runs << " faulted runs and as many next updates in " << seconds << " s\n";
  std::cout << summary.str();
}

std::string sliceName(const ::testing::TestParamInfo<LoopSlice>& info) {
  return std::string(faultKinds[info.param.kind].name) + "_slice" +
         std::to_string(info.param.slice + 1);
}

std::vector<LoopSlice> allSlices() {
  std::vector<LoopSlice> slices;
  for (int kind = 0; kind < static_cast<int>(std::size(faultKinds)); ++kind)
    for (int slice = 0; slice < loopSlices; ++slice) slices.push_back({kind, slice});
  return slices;
}

INSTANTIATE_TEST_SUITE_P(DemoUpdate, FaultLoop, ::testing::ValuesIn(allSlices()), sliceName);

}  // namespace
