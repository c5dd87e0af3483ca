#include "shell/printer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/failure.h"
#include "tests/support/test_program.h"

namespace {

// Sets or removes an environment variable for the length of a test, and puts it back.
struct ScopedVariable {
  std::string name;
  std::optional<std::string> before;
  ScopedVariable(std::string variable, const char* value) : name(std::move(variable)) {
    if (const char* old = std::getenv(name.c_str())) before = old;
    if (value)
      setenv(name.c_str(), value, 1);
    else
      unsetenv(name.c_str());
  }
  ~ScopedVariable() {
    if (before)
      setenv(name.c_str(), before->c_str(), 1);
    else
      unsetenv(name.c_str());
  }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;
};

// A stand-in for the spooler's lp, first on PATH: each run appends its arguments (one a
// line) to lp.args, its standard input to lp.in and a line to lp.runs, notes its process
// id in lp.pid, and then does what the test asks (exit with a status, hang, kill itself).
// No printer is needed.
struct StandInSpooler {
  std::string folder;
  ScopedVariable path;
  explicit StandInSpooler(const std::string& dir, const std::string& behaviour = "exit 0")
      : folder(dir + "/spooler"),
        path("PATH", (folder + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "")).c_str()) {
    mkdir(folder.c_str(), 0755);
    std::string script =
        "#!/bin/sh\n"
        "for a in \"$@\"; do printf '%s\\n' \"$a\"; done >> '" +
        folder + "/lp.args'\n" + "cat >> '" + folder + "/lp.in'\n" + "echo $$ > '" + folder +
        "/lp.pid'\n" + "echo run >> '" + folder + "/lp.runs'\n" + behaviour + "\n";
    writeFileBytes(folder + "/lp", script);
    chmod((folder + "/lp").c_str(), 0755);
  }
  std::string read(const std::string& name) const {
    std::string file = folder + "/" + name;
    return fileExists(file) ? readFileBytes(file) : "";
  }
  int runs() const {
    std::string text = read("lp.runs");
    return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
  }
};

std::string failureOf(Program& p, PrintJob& job) {
  try {
    endPrintJob(p, job);
  } catch (const Failure& failure) {
    return failure.message + " (" + failure.file + ")";
  }
  return "(no failure)";
}

bool defaultPrinterDeviceExists() {
  struct stat st;
  return lstat("/dev/lp0", &st) == 0;
}

// A report to the spooler is one job: nothing reaches lp while the lines come, and at the
// end lp gets them all, in order, with the CR LF a device gets, and the printer's name.
TEST(PrintJob, ASpooledReportIsOneJobWithEveryLine) {
  struct Case {
    const char* name;
    std::string printerPath;
    const char* keeperNamed;  // QEXUPDATE_PRINTER, or none
    std::string arguments;    // lp's arguments, one a line
  };
  std::vector<Case> cases = {
      {"a named spooler printer", "lp:office", "lp:office", "-d\noffice\n"},
      {"a name with blanks stays one argument", "lp:Room 2 laser", "lp:Room 2 laser",
       "-d\nRoom 2 laser\n"},
      {"the spooler's default printer", "lp:", "lp:", ""},
  };
  if (!defaultPrinterDeviceExists())
    cases.push_back({"no printer named and no /dev/lp0", "/dev/lp0", nullptr, ""});
  for (const Case& testCase : cases) {
    ProgramInTempDir t;
    StandInSpooler spooler(t.dir.path);
    ScopedVariable named("QEXUPDATE_PRINTER", testCase.keeperNamed);
    t.p.printerPath = testCase.printerPath;
    PrintJob job = openPrintJob(t.p);
    EXPECT_TRUE(job.spooled) << testCase.name;
    for (const char* line : {"one", "", "two"}) addPrintLine(t.p, job, line);
    EXPECT_EQ(spooler.runs(), 0) << testCase.name << ": lp ran before the report ended";
    endPrintJob(t.p, job);
    EXPECT_EQ(spooler.runs(), 1) << testCase.name;
    EXPECT_EQ(spooler.read("lp.in"), "one\r\n\r\ntwo\r\n") << testCase.name;
    EXPECT_EQ(spooler.read("lp.args"), testCase.arguments) << testCase.name;
    EXPECT_EQ(listDirectory(), "spooler") << testCase.name;  // nothing left in the folder
  }
}

// A device or a file keeps taking each line as it comes, whatever lp is on PATH, and a
// keeper who names /dev/lp0 means the device even where it is not there.
TEST(PrintJob, ADeviceOrAFileTakesEachLineAtOnce) {
  {
    ProgramInTempDir t;
    StandInSpooler spooler(t.dir.path);
    writeFileBytes("printer.out", "earlier\r\n");
    PrintJob job = openPrintJob(t.p);
    EXPECT_FALSE(job.spooled);
    addPrintLine(t.p, job, "one");
    EXPECT_EQ(readFileBytes("printer.out"), "earlier\r\none\r\n");
    addPrintLine(t.p, job, "two");
    endPrintJob(t.p, job);
    EXPECT_EQ(readFileBytes("printer.out"), "earlier\r\none\r\ntwo\r\n");
    EXPECT_EQ(spooler.runs(), 0);
  }
  const struct {
    const char* name;
    const char* path;
    const char* keeperNamed;
  } devices[] = {
      {"/dev/lp0 named by the keeper", "/dev/lp0", "/dev/lp0"},
      {"another device that is not there", "/dev/qexupdate-no-such-printer", nullptr},
  };
  if (defaultPrinterDeviceExists()) GTEST_SKIP() << "this machine has /dev/lp0";
  for (const auto& device : devices) {
    ProgramInTempDir t;
    StandInSpooler spooler(t.dir.path);
    ScopedVariable named("QEXUPDATE_PRINTER", device.keeperNamed);
    t.p.printerPath = device.path;
    PrintJob job = openPrintJob(t.p);
    EXPECT_FALSE(job.spooled) << device.name;
    std::string message = "(no failure)";
    try {
      addPrintLine(t.p, job, "line");
    } catch (const Failure& failure) {
      message = failure.message;
    }
    EXPECT_EQ(message, "Device timeout") << device.name;
    EXPECT_EQ(spooler.runs(), 0) << device.name;
  }
}

// A spooler that is not installed is a printer that is not there; one that refuses the job
// or dies has a fault; one that does not answer times out and is not left running.
TEST(PrintJob, ASpoolerThatCannotTakeTheJobGivesThePrinterFailure) {
  struct Case {
    const char* name;
    std::string behaviour;  // "" : no lp on PATH at all
    std::string printerPath;
    std::string failure;
  };
  const Case cases[] = {
      {"lp is not installed", "", "lp:", "Device timeout (lp)"},
      {"lp refuses the job", "echo 'lp: no such printer' >&2; exit 1", "lp:office",
       "Device fault (lp:office)"},
      {"lp dies", "kill -9 $$", "lp:", "Device fault (lp)"},
      {"lp does not answer", "exec sleep 30", "lp:office", "Device timeout (lp:office)"},
  };
  for (const Case& testCase : cases) {
    ProgramInTempDir t;
    std::optional<StandInSpooler> spooler;
    std::optional<ScopedVariable> emptyPath;
    if (testCase.behaviour.empty()) {
      mkdir("empty", 0755);
      emptyPath.emplace("PATH", (t.dir.path + "/empty").c_str());
    } else {
      spooler.emplace(t.dir.path, testCase.behaviour);
    }
    t.p.printerPath = testCase.printerPath;
    PrintJob job = openPrintJob(t.p);
    job.spoolerWaitMilliseconds = 500;
    addPrintLine(t.p, job, "line");
    EXPECT_EQ(failureOf(t.p, job), testCase.failure) << testCase.name;
    if (spooler) {
      EXPECT_EQ(spooler->read("lp.in"), "line\r\n") << testCase.name;
      pid_t lp = std::stoi(spooler->read("lp.pid"));
      EXPECT_TRUE(kill(lp, 0) != 0 && errno == ESRCH) << testCase.name << ": lp still running";
    }
  }
}

// Only a whole report is printed: a report without lines, or one that a break or a failure
// ends before its end, never reaches the spooler.
TEST(PrintJob, NoJobWithoutAWholeReport) {
  ProgramInTempDir t;
  StandInSpooler spooler(t.dir.path);
  t.p.printerPath = "lp:office";
  {
    PrintJob empty = openPrintJob(t.p);
    endPrintJob(t.p, empty);
  }
  {
    PrintJob abandoned = openPrintJob(t.p);
    addPrintLine(t.p, abandoned, "line");
  }
  PrintJob broken = openPrintJob(t.p);
  addPrintLine(t.p, broken, "line");
  t.p.breakRequested = true;
  EXPECT_THROW(addPrintLine(t.p, broken, "more"), CtrlBreak);
  EXPECT_THROW(endPrintJob(t.p, broken), CtrlBreak);
  EXPECT_EQ(spooler.runs(), 0);
}

}  // namespace
