#include "reports/downloadable_list.h"

#include <string>
#include <vector>

#include "base/master_record.h"
#include "base/scope_exit.h"
#include "reports/line_batch.h"
#include "reports/progress_bar.h"
#include "shell/console.h"
#include "shell/files.h"
#include "shell/folder_lock.h"

namespace {

constexpr int dialogueColour = 12;
constexpr std::size_t listWidth = 76;
constexpr int masterChannel = 1;
constexpr int listChannel = 2;

std::string cutToWidth(std::string line) {
  if (line.size() > listWidth) line.resize(listWidth);
  return line;
}

// The failure report names what failed: reading the master directory or writing the list.
const std::string readingMaster = "while reading the master directory";
const std::string writingList = "while writing the downloadable list";

// Adds a line to the list under its own step, since the batch may write it out now; the
// assignments copy into the step's own storage and cost next to nothing per line.
void addListLine(Program& p, LineBatch& list, const std::string& line, long& count) {
  p.step = writingList;
  addLine(p, list, line);
  ++count;
  p.step = readingMaster;
}

// The master directory is streamed. A run of description lines is held, whatever its
// length, until the entry line that ends it has been written, and then follows it last
// line first. The file is never read past its end: a run that the end of the file closes
// is written out reversed all the same, so no line is lost.
void copyLines(Program& p, ProgressBar& bar, LineBatch& list, long& count) {
  std::vector<std::string> heldLines;
  while (!atEnd(p, masterChannel)) {
    std::string line = readLine(p, masterChannel);
    if (!isDescriptionLine(line)) {
      drawProgressBar(p, bar);
      addListLine(p, list, cutToWidth(std::move(line)), count);
      continue;
    }
    heldLines.clear();
    heldLines.push_back(cutToWidth(std::move(line)));
    bool entryEndsRun = false;
    std::string ending;
    while (!atEnd(p, masterChannel)) {
      std::string next = readLine(p, masterChannel);
      if (!isDescriptionLine(next)) {
        ending = std::move(next);
        entryEndsRun = true;
        break;
      }
      heldLines.push_back(cutToWidth(std::move(next)));
    }
    // The bar is not drawn for a run, nor for the entry line that ends it.
    if (entryEndsRun) addListLine(p, list, cutToWidth(std::move(ending)), count);
    for (auto held = heldLines.rbegin(); held != heldLines.rend(); ++held)
      addListLine(p, list, *held, count);
  }
}

}  // namespace

void createDownloadableList(Program& p) {
  long linesWritten = 0;
  createDownloadableList(p, linesWritten);
}

void createDownloadableList(Program& p, long& linesWritten) {
  linesWritten = 0;
  p.step = "at the start of the downloadable list";
  lockFolder(p);  // no update may change the master directory under the copy
  ScopeExit unlocking([&] { unlockFolder(p); });
  clearScreen(p);
  ProgressBar bar;
  setColor(p, dialogueColour);
  std::string masterName = promptText(p, "What is the name of the MASTER Directory");
  std::string listName = promptText(p, "What would you like to call the new file");
  p.step = readingMaster;
  openFile(p, masterName, FileMode::reading, masterChannel);
  p.step = writingList;
  openFile(p, listName, FileMode::appending, listChannel);
  LineBatch list;
  list.channel = listChannel;
  {
    // What is gathered goes out on every way out of the copy, a break or a failure too.
    ScopeExit lastWrite([&] { flushLinesQuietly(p, list); });
    holdProgressRows(p);
    ScopeExit showing([&] { showHeldRows(p); });
    p.step = readingMaster;
    copyLines(p, bar, list, linesWritten);
    p.step = writingList;
    flushLines(p, list);
  }
  // Both files stay open: the menu closes every channel before it draws itself again.
  clearScreen(p);
}
