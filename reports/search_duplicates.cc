#include "reports/search_duplicates.h"

#include <string>

#include "base/scope_exit.h"
#include "base/text_rules.h"
#include "reports/duplicate_pairs.h"
#include "reports/line_batch.h"
#include "shell/console.h"
#include "shell/files.h"
#include "shell/folder_lock.h"
#include "shell/printer.h"

namespace {

constexpr int dialogueColour = 10;
constexpr int captionColour = 7;
constexpr int readingCycles = 7000;  // the reading row turns at least this often
constexpr int masterChannel = 1;
constexpr int secondReadChannel = 2;
constexpr int reportChannel = 3;

struct Destination {
  bool printer = false;
  std::string reportName;
};

void askDialogue(Program& p, std::string& masterName, Destination& destination) {
  clearScreen(p);
  setColor(p, dialogueColour);
  clearScreen(p);
  for (int blank = 0; blank < 6; ++blank) newLine(p);
  masterName = promptText(p, "What is the name of your Master Directory");
  for (;;) {
    std::string answer =
        promptText(p, "Do you want the output written to a file or printer (F or P)");
    if (answer == "f" || answer == "F") {
      destination.reportName = promptText(p, "What should the file be called");
      break;
    }
    if (answer == "p" || answer == "P") {
      destination.printer = true;
      break;
    }
  }
  newLine(p);
  newLine(p);
  promptText(p, "Hit ENTER to continue...", false);
  clearScreen(p);
}

// Row 12 shows the name with one dot whose colour changes every cycle. The cycles go on
// past 7000 while there are lines, so a file of any length is read whole; the colour the
// last cycle leaves is the colour of the checking row.
void readKeys(Program& p, const std::string& masterName, DuplicateTable& table) {
  openFile(p, masterName, FileMode::reading, masterChannel);
  reserveLines(table, readingCycles);
  int dotColour = 0;
  // When the caption fits on its row its three pieces can go out as one text; a long name
  // keeps them apart, so that each piece wraps as it would on its own.
  std::string caption = "            Reading " + masterName + " ";
  bool captionFits = caption.size() <= screenColumns;
  bool moreLines = !atEnd(p, masterChannel);
  for (int cycle = 1; cycle <= readingCycles || moreLines; ++cycle) {
    locate(p, 12, 1);
    setColor(p, captionColour);
    if (captionFits) {
      printText(p, caption);
    } else {
      printText(p, "            Reading ");
      printText(p, masterName);
      printText(p, " ");
    }
    if (dotColour == 16) dotColour = 1;
    setColor(p, dotColour);
    printText(p, ".", true);
    ++dotColour;
    if (moreLines) {
      addKey(table, duplicateKey(readLine(p, masterChannel)));
      moreLines = !atEnd(p, masterChannel);
    }
  }
  closeAll(p);
}

// A line number in the number format, every digit kept however long the file.
std::string lineNumberText(int number) {
  return formatWholeNumber(number);
}

void sendReportLine(Program& p, const Destination& destination, LineBatch& report,
                    PrintJob& printJob, const std::string& line) {
  if (destination.printer)
    addPrintLine(p, printJob, line);
  else
    addLine(p, report, line);
}

// Each line, as read a second time, is checked against the table; a file that has
// become shorter since the first reading ends the checking where it ends.
void compareKeys(Program& p, const std::string& masterName, const Destination& destination,
                 DuplicateTable& table) {
  openFile(p, masterName, FileMode::reading, secondReadChannel);
  if (!destination.printer) openFile(p, destination.reportName, FileMode::appending, reportChannel);
  clearScreen(p);
  LineBatch report;
  report.channel = reportChannel;
  PrintJob printJob = openPrintJob(p);  // a spooled report is one job, handed over at the end
  int lineCount = table.lineCount;
  std::string lineCountText = lineNumberText(lineCount);
  {
    // What is gathered goes out on every way out of the search, a break or a failure too.
    ScopeExit lastWrite([&] { flushLinesQuietly(p, report); });
    for (int line = 1; line <= lineCount; ++line) {
      if (atEnd(p, secondReadChannel)) break;
      std::string text = readLine(p, secondReadChannel);
      const std::vector<int>& others = checkLine(table, line, duplicateKey(text));
      if (!others.empty()) {
        std::string first =
            reportedText(text) + " on line " + lineNumberText(line) + " and on line ";
        for (int other : others)
          sendReportLine(p, destination, report, printJob, first + lineNumberText(other));
      }
      // The pieces always fit on the row, so they can go out as one text; the numbers
      // read as printNumber shows them.
      locate(p, 15, 23);
      printText(p, "Checking Line " + lineNumberText(line) + " out of " + lineCountText, true);
    }
    flushLines(p, report);
    if (destination.printer) endPrintJob(p, printJob);
  }
  closeAll(p);
}

}  // namespace

void searchDuplicates(Program& p) {
  p.step = "while searching for duplicate files";
  lockFolder(p);  // no update may change the master directory under the search
  ScopeExit unlocking([&] { unlockFolder(p); });
  std::string masterName;
  Destination destination;
  askDialogue(p, masterName, destination);
  DuplicateTable table;
  readKeys(p, masterName, table);
  compareKeys(p, masterName, destination, table);
  clearScreen(p);
}
