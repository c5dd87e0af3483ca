#include "shell/progress_line.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "tests/support/test_program.h"

namespace {

// What one showProgressLine writes to standard error, caught in a file.
std::string shownLine(Program& p) {
  fflush(stderr);
  int saved = dup(STDERR_FILENO);
  int caught = open("progress.txt", O_RDWR | O_CREAT | O_TRUNC, 0600);
  dup2(caught, STDERR_FILENO);
  p.progressShownAt = -1000000;  // long enough ago: the line is due
  showProgressLine(p);
  dup2(saved, STDERR_FILENO);
  close(saved);
  close(caught);
  return readFileBytes("progress.txt");
}

// The count shown is the one the step names, whatever its words: a step reworded keeps its
// count, and a step that names none shows its words alone.
TEST(ProgressLine, ShowsTheCountTheStepNames) {
  struct Case {
    const char* name;
    std::string step;
    ProgressCounter counter;
    std::string shown;
  };
  const Case cases[] = {
      {"the merge", "while merging the master directory", ProgressCounter::masterLines,
       "\r\x1b[Kwhile merging the master directory: 12 lines"},
      {"the merge reworded", "while writing the new catalogue", ProgressCounter::masterLines,
       "\r\x1b[Kwhile writing the new catalogue: 12 lines"},
      {"the search", "while searching the hard drive for extra files",
       ProgressCounter::listingLines,
       "\r\x1b[Kwhile searching the hard drive for extra files: 34 files"},
      {"the search reworded", "looking for new uploads", ProgressCounter::listingLines,
       "\r\x1b[Klooking for new uploads: 34 files"},
      {"a step without a count whose words say merging", "while merging", ProgressCounter::none,
       "\r\x1b[Kwhile merging"},
  };
  for (const Case& testCase : cases) {
    ProgramInTempDir t;
    t.p.progressOnStandardError = true;
    t.p.step = testCase.step;
    t.p.progressCounter = testCase.counter;
    t.p.settings.counts.masterLines = 12;
    t.p.settings.counts.listingLines = 34;
    EXPECT_EQ(shownLine(t.p), testCase.shown) << testCase.name;
  }
}

// Without a terminal on standard error nothing is drawn.
TEST(ProgressLine, NothingWithoutATerminal) {
  ProgramInTempDir t;
  t.p.step = "while merging the master directory";
  t.p.progressCounter = ProgressCounter::masterLines;
  EXPECT_EQ(shownLine(t.p), "");
}

}  // namespace
