#include "update/run_update.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <utility>
#include <vector>

#include "base/cp437.h"
#include "base/dos_names.h"
#include "base/failure.h"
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
std::string askName(Program& p, const DialogueAnswer& asked) {
  locate(p, asked.row, 2);
  std::string answer = upperCase(promptText(p, asked.prompt));
  return answer.empty() ? asked.byDefault : answer;
}

// A number answer outside its range (the empty answer 0 among them) takes the default;
// fractions inside the range are kept as entered.
float askNumber(Program& p, const DialogueAnswer& asked) {
  locate(p, asked.row, 2);
  float value = promptNumber(p, asked.prompt);
  return (value < asked.low || value > asked.high) ? std::strtof(asked.byDefault, nullptr) : value;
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

// The master directory and the directory list are looked at right after the dialogue,
// before anything runs: a missing master directory was found only at the merge, after every
// folder was listed, and left the work files behind. A master directory that is not there
// is what a keeper meets first, so its message says how a catalogue starts from nothing.
void requireInputs(Program& p) {
  const UpdateSettings& settings = p.settings;
  auto look = [&](const std::string& name) {
    openFile(p, name, FileMode::reading, updateChannel::directoryList);
    closeFile(p, updateChannel::directoryList);
  };
  try {
    look(settings.masterFileName);
  } catch (const Failure& failure) {
    if (failure.kind != FailureKind::fileNotThere) throw;
    p.step.clear();
    fail(settings.masterFileName +
         " is not there; to start a catalogue from nothing, make it an empty file and answer "
         "Y to the search for extra files");
  }
  if (!settings.treeFolder.empty()) return;
  look(settings.directoryListFileName);
  if (countListedFolders(p, settings.directoryListFileName) == 0)
    fail(noFolderMessage(settings.directoryListFileName));
}

// A new file that already holds lines would get a second catalogue behind the first: the
// keeper says whether that is meant (an answer beginning with Y adds to it).
bool addToNewFile(Program& p) {
  if (!holdsLines(p.settings.newFileName)) return true;
  locate(p, 20, 2);
  setColor(p, 4);
  printText(p, p.settings.newFileName + " already holds lines", true);
  locate(p, 21, 2);
  setColor(p, 2);
  std::string answer = promptText(p, "Add this run's lines to it (Y/N)");
  return !answer.empty() && (answer[0] == 'Y' || answer[0] == 'y');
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
    settings.masterFileName = askName(p, updateAnswer::master);
    settings.directoryListFileName = askName(p, updateAnswer::directoryList);
    settings.newFileName = askName(p, updateAnswer::newFile);
    std::string refusal =
        settings.masterFileName == settings.newFileName
            ? std::string("The name of the Master Dir. and New file can not be the same")
            : workFileRefusal(settings);
    if (!refusal.empty()) {
      showRefusal(p, refusal);
      continue;
    }
    if (addToNewFile(p)) return;
  }
}

void askSettings(Program& p) {
  UpdateSettings& settings = p.settings;
  askFileNames(p);
  settings.categoryCode = askName(p, updateAnswer::categoryCode);
  settings.categoryOffset = askNumber(p, updateAnswer::categoryColumn) - 1;
  settings.indexType = askNumber(p, updateAnswer::indexType);
  settings.memoryType = askNumber(p, updateAnswer::memoryType);
}

// What the listings left out, and the names listed in more than one folder, stand on rows 18
// and 19 of the merge's screen while it waits at "Hit ENTER to Continue...": the merge
// writes rows 2 to 17 and the prompt stands on row 20, so both rows are free at that moment
// (only a description line of some hundred characters, wrapping, reaches them; a note
// blanks the rest of its row over it). Yellow, a colour none of the merge's rows has, sets
// them apart from its progress. A run that left nothing out shows neither.
void showListingNotes(Program& p) {
  const UpdateCounts& c = p.settings.counts;
  auto plural = [](long count, const char* one, const char* many) {
    return std::to_string(count) + (count == 1 ? one : many);
  };
  // A row holds the parts that fit it whole, in this order: with counts of up to seven
  // digits the first two of each always do.
  auto joined = [](const std::vector<std::string>& parts) {
    std::string text;
    for (const std::string& part : parts) {
      if (part.empty()) continue;
      std::string longer = text.empty() ? part : text + "; " + part;
      if (longer.size() < static_cast<std::size_t>(screenColumns)) text = longer;
    }
    return text;
  };
  std::string leftOut = joined(
      {c.leftOutNames > 0 ? plural(c.leftOutNames, " file", " files") + " left out (not 8.3)" : "",
       c.leftOutOthers > 0
           ? plural(c.leftOutOthers, " entry", " entries") + " neither file nor folder"
           : "",
       c.foldersNotListed > 0 ? plural(c.foldersNotListed, " folder", " folders") + " not listed"
                              : ""});
  std::string shared = joined(
      {c.sharedNames > 0 ? plural(c.sharedNames, " name", " names") + " in more than one folder"
                         : "",
       c.caseTwins > 0 ? plural(c.caseTwins, " name", " names") + " in two cases in one folder"
                       : ""});
  for (auto [row, text] : {std::pair{18, leftOut}, std::pair{19, shared}}) {
    if (text.empty()) continue;
    locate(p, row, 1);
    setColor(p, 14);
    text.resize(screenColumns - 1, ' ');  // never wraps onto the next row
    printText(p, text);
  }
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

bool holdsLines(const std::string& dosName) {
  std::string path;
  try {
    path = resolveDosPath(dosName);
  } catch (const Failure&) {
    return false;  // opening it will say why
  }
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0;
}

std::optional<std::string> unwritableFolder() {
  if (faccessat(AT_FDCWD, ".", W_OK | X_OK, AT_EACCESS) == 0) return std::nullopt;
  char path[4096];
  return getcwd(path, sizeof path) ? std::string(path) : std::string(".");
}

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
  // Every step from here on makes or deletes files in this folder; a folder that may not be
  // written would fail at the first of them, naming a work file instead of the folder.
  p.step = "at the start of the update";
  requireInputs(p);
  if (std::optional<std::string> folder = unwritableFolder())
    throw Failure{"This folder cannot be written", utf8ToCp437(*folder).value_or(*folder)};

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
  showListingNotes(p);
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
