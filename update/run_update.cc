#include "update/run_update.h"

#include "base/scope_exit.h"
#include "base/text_rules.h"
#include "shell/console.h"
#include "shell/files.h"
#include "shell/folder_lock.h"
#include "update/capture_listings.h"
#include "update/cleanup.h"
#include "update/extra_files.h"
#include "update/index_buckets.h"
#include "update/merge_master.h"
#include "update/work_files.h"

namespace {

// A text answer upper-cased, or the default when it is empty.
std::string askName(Program& p, int row, std::string_view prompt, const char* defaultValue) {
  locate(p, row, 2);
  std::string answer = upperCase(promptText(p, prompt));
  return answer.empty() ? defaultValue : answer;
}

// A number answer outside [low, high] (the empty answer 0 among them) takes the default;
// fractions inside the range are kept as entered.
float askNumber(Program& p, int row, std::string_view prompt, float low, float high,
                float defaultValue) {
  locate(p, row, 2);
  float value = promptNumber(p, prompt);
  return (value < low || value > high) ? defaultValue : value;
}

void resetRunSettings(UpdateSettings& settings) {
  settings.notFoundHeaderWritten = false;
  settings.bucketSuffix = bucketSuffixText;
  settings.listingFileName.clear();
  settings.indexType = 1;
  settings.memoryType = 1;
  settings.notFoundDateText = "07-04-90";
  settings.counts = UpdateCounts{};
}

// The message stands until a key is typed, and the names are then asked again; waiting for
// the key instead of writing the message again and again leaves the same screen without
// keeping the processor busy.
void showRefusal(Program& p, std::string_view message) {
  for (;;) {
    locate(p, 20, 2);
    setColor(p, 4);
    printText(p, message, true);
    if (!pollKey(p).empty()) return;
    waitUntilKeyTyped(p);
  }
}

// The refusal of a name that is one of the update's own work files: the steps would write
// over that file and the cleanup delete it, so the keeper's master directory, list or new
// file would be lost. Empty when no name is one.
std::string workFileRefusal(const UpdateSettings& settings) {
  if (namesWorkFile(settings.masterFileName))
    return "The name of the Master Dir. and a work file can not be the same";
  if (namesWorkFile(settings.directoryListFileName))
    return "The name of the list of Directories and a work file can not be the same";
  if (namesWorkFile(settings.newFileName))
    return "The name of the New file and a work file can not be the same";
  return "";
}

// Asks for the three file names until master and new file differ and none is a work file.
void askFileNames(Program& p) {
  UpdateSettings& settings = p.settings;
  for (;;) {
    clearScreen(p);
    setColor(p, 2);
    settings.masterFileName = askName(
        p, 6, "Enter the name of the MASTER Directory file [ENTER=master.dir]", "MASTER.DIR");
    settings.directoryListFileName =
        askName(p, 8, "Enter the name of the list of Directories [ENTER=dirlist]", "DIRLIST");
    settings.newFileName = askName(
        p, 10, "Enter the name of the New file to be created [ENTER=master.new]", "MASTER.NEW");
    std::string refusal =
        settings.masterFileName == settings.newFileName
            ? std::string("The name of the Master Dir. and New file can not be the same")
            : workFileRefusal(settings);
    if (refusal.empty()) return;
    showRefusal(p, refusal);
  }
}

void askSettings(Program& p) {
  UpdateSettings& settings = p.settings;
  askFileNames(p);
  settings.categoryCode =
      askName(p, 12, "What catagory would like the new files to be placed in [ENTER=UPL]", "UPL");
  float column = askNumber(p, 14, "What is the starting position of the catagory code [ENTER=77]",
                           20, 200, 77);
  settings.categoryOffset = column - 1;
  settings.indexType = askNumber(p, 16, "Enter the index type (2=fast/1=slow)", 1, 2, 1);
  settings.memoryType = askNumber(p, 18, "Enter memory type (1=512 or less/2=over 512)", 1, 2, 1);
}

void finishRun(Program& p) {
  closeAll(p);
  // Done means on disk: the results are on stable storage before the update says so.
  syncFile(p, p.settings.newFileName);
  syncFile(p, notFoundListFile);
  clearScreen(p);
  closeAll(p);
  deleteTemporaryFiles(p);
}

}  // namespace

// Each pipeline step names itself for the failure report; the driver names only the steps
// that are its own.
void runUpdate(Program& p) {
  // From the start to the end of the cleanup no other job may work in this folder.
  p.step = "at the start of the update";
  lockFolder(p);
  ScopeExit unlocking([&] { unlockFolder(p); });
  clearScreen(p);
  resetRunSettings(p.settings);
  p.step = "in the update dialogue";
  askSettings(p);

  deleteLeftoverFiles(p);
  clearScreen(p);
  captureListings(p);
  clearScreen(p);
  filterListings(p);
  clearScreen(p);
  p.settings.listingFileName = diskListingFile;
  buildIndexBuckets(p);
  clearScreen(p);
  mergeMasterDirectory(p);
  closeAll(p);

  p.step = "at the end of the merge";
  beep(p, 1000, 5);
  // The merge's last progress row ends with the cursor in column 1; naming the column keeps
  // the prompt there whatever row the merge wrote last.
  locate(p, 20, 1);
  setColor(p, 11);
  promptText(p, "Hit ENTER to Continue...", false);
  clearScreen(p);
  locate(p, 5);
  setColor(p, 5);
  std::string answer = promptText(p, "Would you like to search the hard drive for extra files");
  if (!answer.empty() && (answer[0] == 'y' || answer[0] == 'Y')) {
    searchExtraFiles(p);
  }
  finishRun(p);
}
