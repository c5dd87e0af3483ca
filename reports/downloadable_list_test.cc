/*
 * Runs the whole job in a temporary directory and compares the bytes of the list it leaves. The
 * tests of good runs go through listOf, which writes the master, queues the answers to the two
 * prompts, runs the job, checks the open channels and the blank screen, and hands back the list
 * with the count. The failure test drives the job itself, since it has to catch the Failure and
 * then look at the step, the directory and the dialogue still on the screen.
 */
#include "reports/downloadable_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/failure.h"
#include "shell/files.h"
#include "tests/support/test_program.h"

namespace {

// The last line gets its CR LF too. No lines at all give an empty text, which is what the list of
// an empty master directory must hold.
std::string dosLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

// Counts from 1, so that each line shows its place: "Description ", 2 and "." give "Description
// 1." and "Description 2.", and a run left unreversed cannot pass.
std::vector<std::string> numbered(const std::string& prefix, int count, const std::string& suffix) {
  std::vector<std::string> lines;
  for (int n = 1; n <= count; ++n) lines.push_back(prefix + std::to_string(n) + suffix);
  return lines;
}

std::vector<std::string> joined(std::vector<std::vector<std::string>> parts) {
  std::vector<std::string> lines;
  for (auto& part : parts) lines.insert(lines.end(), part.begin(), part.end());
  return lines;
}

std::vector<std::string> reversed(std::vector<std::string> lines) {
  return std::vector<std::string>(lines.rbegin(), lines.rend());
}

// The list a master directory gives; the lines the job counted go to linesWritten.
std::string listOf(const std::string& masterBytes, const std::string& earlierList = "",
                   long* linesWritten = nullptr) {
  ProgramInTempDir t;
  writeFileBytes("MASTER.DIR", masterBytes);
  // Without an earlier text no file is made, so the job has to create the list itself.
  if (!earlierList.empty()) writeFileBytes("LIST.TXT", earlierList);
  // The answers are queued before the job starts, in the order of its prompts: the master
  // directory first, then the list.
  typeLine(t.p, "MASTER.DIR");
  typeLine(t.p, "LIST.TXT");
  // No run can count -1 lines, so a job that never sets the count is noticed.
  long counted = -1;
  createDownloadableList(t.p, counted);
  if (linesWritten) *linesWritten = counted;
  // The job took both answers and left nothing typed behind.
  EXPECT_TRUE(t.p.keys.empty());
  // Both files are left open for the menu, which closes them before anything else.
  EXPECT_EQ(t.p.channels[1].mode, FileMode::reading);
  EXPECT_EQ(t.p.channels[2].mode, FileMode::appending);
  closeAll(t.p);
  for (int row = 1; row <= 24; ++row) EXPECT_EQ(screenRowTrimmed(t.p, row), "") << "row " << row;
  // A list that was never made must read differently from an empty one, or the case of the empty
  // master directory would pass without a file.
  return fileExists("LIST.TXT") ? readFileBytes("LIST.TXT") : "(no list)";
}

TEST(DownloadableList, MovesEachRunBehindTheEntryThatEndsItReversed) {
  struct Case {
    const char* name;
    std::string master;
    std::vector<std::string> list;
  };
  std::string wide(100, 'w');
  // 91 characters with the point last: the cut to 76 takes the point away, yet the line must still
  // be treated as a description and move behind the next entry.
  std::string wideDescription = std::string(90, 'd') + ".";
  std::vector<std::string> run25 = numbered("Description ", 25, ".");
  std::vector<Case> cases = {
      {"entry lines only are copied as they are",
       dosLines({"A", "", "B. ", "C"}),
       {"A", "", "B. ", "C"}},
      {"a run moves behind the next entry",
       dosLines({"A", "x1.", "x2.", "B", "C"}),
       {"A", "B", "x2.", "x1.", "C"}},
      {"a run at the start", dosLines({"x1.", "x2.", "B", "C"}), {"B", "x2.", "x1.", "C"}},
      {"a run at the end is written reversed at the end",
       dosLines({"A", "x1.", "x2.", "x3."}),
       {"A", "x3.", "x2.", "x1."}},
      {"a file of description lines only", dosLines({"x1.", "x2."}), {"x2.", "x1."}},
      {"runs one after another",
       dosLines({"x1.", "A", "y1.", "y2.", "B", "z1.", "C"}),
       {"A", "x1.", "B", "y2.", "y1.", "C", "z1."}},
      {"a run of 25", dosLines(joined({{"A"}, run25, {"B"}})),
       joined({{"A", "B"}, reversed(run25)})},
      {"every line is cut to 76 characters",
       dosLines({wide, wideDescription, wide + "2", std::string(76, 'e')}),
       {wide.substr(0, 76), std::string(76, 'w'), wideDescription.substr(0, 76),
        std::string(76, 'e')}},
      {"the point decides on the whole line, before the cut",
       dosLines({std::string(80, 'x') + ".", "A"}),
       {"A", std::string(76, 'x')}},
      {"an empty master directory gives an empty list", "", {}},
      {"a last line without a line end", "A\r\nx1.\r\nB", {"A", "B", "x1."}},
      {"a file with LF line ends is read by its LF", "x1.\nA\nx2.\n", {"A", "x1.", "x2."}},
      {"a lone LF in a CR LF file ends its line", "A\r\nx1.\nB\r\n", {"A", "B", "x1."}},
      {"nothing behind a Ctrl-Z is read",
       "A\r\nx1.\r\n\x1a"
       "B\r\n",
       {"A", "x1."}},
  };
  for (const Case& testCase : cases) {
    long counted = -1;
    EXPECT_EQ(listOf(testCase.master, "", &counted), dosLines(testCase.list)) << testCase.name;
    // The count is of lines written, a line that holds an LF among them.
    EXPECT_EQ(counted, static_cast<long>(testCase.list.size())) << testCase.name;
  }
}

TEST(DownloadableList, AppendsToAnExistingList) {
  // The earlier line stays in front and out of the count: three lines in the file, two counted.
  long counted = -1;
  EXPECT_EQ(listOf(dosLines({"x1.", "A"}), "earlier\r\n", &counted),
            dosLines({"earlier", "A", "x1."}));
  EXPECT_EQ(counted, 2) << "only the lines this run added";
}

// Each case fails at one of the job's two openings. The master directory is opened first, so when
// it is missing the list has not been created and the directory stays empty; a list that cannot be
// opened fails under the writing step, with the master already open.
TEST(DownloadableList, FailuresStopBeforeTheListIsWritten) {
  struct Case {
    const char* name;
    bool masterExists;
    std::string listName;
    std::string message;
    std::string step;  // where the failure report says it happened
    std::string files;
  };
  const std::string reading = "while reading the master directory";
  const std::string writing = "while writing the downloadable list";
  std::vector<Case> cases = {
      {"the master directory is missing", false, "LIST.TXT", "File not found", reading, ""},
      {"the list cannot be opened", true, "NODIR\\LIST.TXT", "Path not found", writing,
       "MASTER.DIR"},
  };
  for (const Case& testCase : cases) {
    ProgramInTempDir t;
    if (testCase.masterExists) writeFileBytes("MASTER.DIR", dosLines({"A"}));
    typeLine(t.p, "MASTER.DIR");
    typeLine(t.p, testCase.listName);
    // Stays as it is when the job throws nothing, so that the comparison below fails instead of
    // passing unnoticed.
    std::string message = "(none)";
    try {
      createDownloadableList(t.p);
    } catch (const Failure& failure) {
      message = failure.message;
    }
    EXPECT_EQ(message, testCase.message) << testCase.name;
    EXPECT_EQ(t.p.step, testCase.step) << testCase.name;
    EXPECT_EQ(listDirectory(), testCase.files) << testCase.name;
    // The dialogue stays on rows 1 and 2 in light red.
    EXPECT_EQ(screenRowTrimmed(t.p, 1), "What is the name of the MASTER Directory? MASTER.DIR")
        << testCase.name;
    EXPECT_EQ(screenRowTrimmed(t.p, 2),
              "What would you like to call the new file? " + testCase.listName)
        << testCase.name;
    // The job clears the screen before the prompts and again after the copy; a failed opening lies
    // between the two, so questions and answers keep their colour and place.
    EXPECT_EQ(cellAt(t.p.screen, 1, 1).fg, 12) << testCase.name;
    EXPECT_EQ(cellAt(t.p.screen, 2, 1).fg, 12) << testCase.name;
  }
}

}  // namespace
