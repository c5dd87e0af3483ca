#include "app/main_menu.h"

#include <string>

#include "base/version.h"
#include "reports/downloadable_list.h"
#include "reports/search_duplicates.h"
#include "shell/console.h"
#include "shell/files.h"
#include "update/cleanup.h"
#include "update/run_update.h"

namespace {

const std::string block(1, '\xfe');  // a small filled square in the PC character set

constexpr int titleColour = 10;
constexpr int passes = 5;
// Each pass is one frame: five of them ripple through the colours in about a fifth of a
// second.
constexpr int frameMs = 40;

struct MenuLine {
  int row;
  const char* text;
};

constexpr MenuLine menuLines[] = {
    {6, " 1)  UpDate QEX directory"},
    {7, " 2)  Search QEX directory for duplicate files"},
    {8, " 3)  Create DownLoadable file list"},
    {9, " 4)  Quit QEX UpDate"},
};

}  // namespace

void showTitleBanner(Program& p) {
  // The ripple is shown as it runs when the program starts; coming back from a job the
  // keeper wants the menu at once, so the frames then go by without a pause.
  const bool animate = !p.bannerShown;
  p.bannerShown = true;
  clearScreen(p);
  // The colour runs on over all passes, so the border ripples through the colours.
  int colour = 1;
  for (int pass = 1; pass <= passes; ++pass) {
    for (int x = 1; x <= screenColumns; ++x) {
      if (++colour > 15) colour = 1;
      setColor(p, colour);
      locate(p, 1, x);
      printText(p, block);
      locate(p, windowRows, x);
      printText(p, block);
      if (x <= windowRows) {
        locate(p, x, 1);
        printText(p, block);
        locate(p, x, screenColumns);
        printText(p, block);
      }
    }
    showFrame(p, animate && pass < passes ? frameMs : 0);
  }
  locate(p, 1, 11);
  setColor(p, titleColour);
  printText(p, " QEX UpDate Ver. ");
  printText(p, shownVersion(), true);  // the build's version, as --version shows it
}

void mainMenu(Program& p) {
  for (;;) {
    p.step = "at the main menu";
    showTitleBanner(p);
    closeAll(p);  // what the last job left open
    for (const MenuLine& line : menuLines) {
      locate(p, line.row, 3);
      printText(p, line.text, true);
    }
    locate(p, 15, 3);
    float selection = promptNumber(p, "Enter your selection");

    // Each job names its own steps; these say where we are until its first one.
    if (selection == 1) {
      p.step = "while updating the QEX directory";
      runUpdate(p);
    }
    if (selection == 2) {
      p.step = "while searching for duplicate files";
      searchDuplicates(p);
    }
    if (selection == 3) {
      p.step = "while creating the downloadable file list";
      createDownloadableList(p);
    }
    if (selection == 4) {
      p.step = "while deleting the temporary files";
      deleteTemporaryFiles(p);
      return;
    }
  }
}
