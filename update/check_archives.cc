#include "update/check_archives.h"

#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <unordered_set>
#include <vector>

#include "base/dos_names.h"
#include "base/failure.h"
#include "base/master_record.h"
#include "base/posix_io.h"
#include "base/scope_exit.h"
#include "base/text_rules.h"
#include "shell/console.h"
#include "shell/directory_list.h"
#include "shell/files.h"
#include "shell/folder_lock.h"
#include "update/archive_sandbox.h"

namespace {

constexpr int masterChannel = 1;
constexpr int reportChannel = 2;
constexpr int directoryListChannel = 6;

struct CheckedFile {
  std::string name;    // as a listing shows it ("GAMES4.ZIP")
  std::string folder;  // as the directory list gives it
  std::string path;    // the Linux path
  long long size = 0;
};

// The names of the catalogue's entries, as the listing shows them.
std::unordered_set<std::string> catalogueNames(Program& p, const std::string& masterName) {
  std::unordered_set<std::string> names;
  openFile(p, masterName, FileMode::reading, masterChannel);
  while (!atEnd(p, masterChannel)) {
    checkBreak(p);
    std::string line = readLine(p, masterChannel);
    if (isDescriptionLine(line)) continue;
    std::string name = upperCase(nameField(MasterRecord{line}));
    name.erase(name.find_last_not_of(' ') + 1);
    if (!name.empty()) names.insert(name);
  }
  closeFile(p, masterChannel);
  return names;
}

// A DOS name as a listing line gives it back: base, ".", extension, upper-cased.
std::string listedName(std::string_view dosName) {
  std::size_t dot = dosName.find('.');
  if (dot == std::string_view::npos) return upperCase(dosName) + ".";
  return upperCase(dosName.substr(0, dot)) + "." + upperCase(dosName.substr(dot + 1));
}

// The files of one listed folder, in the order the folder gives them. A folder that is not
// there holds nothing (the update marks its files not found); one that cannot be read is
// the check's failure.
void addFolderFiles(Program& p, const std::string& folder,
                    const std::unordered_set<std::string>* wanted,
                    std::vector<CheckedFile>& files) {
  std::string path = listedFolderPath(folder);  // as the listing finds it
  if (path.empty()) return;
  std::vector<std::string> names;
  try {
    names = matchingNames(path, "*.*");
  } catch (const Failure& failure) {
    if (isNotThere(failure)) return;
    throw Failure{failure.message, failure.file.empty() ? folder : failure.file, failure.kind};
  }
  for (const std::string& diskName : names) {
    checkBreak(p);
    std::optional<std::string> dosName = dosNameOf(diskName);
    if (!dosName || !isShortDosName(*dosName)) continue;
    std::string name = listedName(*dosName);
    if (wanted && !wanted->count(name)) continue;
    std::string filePath = path + "/" + diskName;
    struct stat info;
    if (stat(filePath.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
    files.push_back({name, folder, filePath, static_cast<long long>(info.st_size)});
  }
}

std::vector<CheckedFile> filesToCheck(Program& p, const CheckRequest& request) {
  std::unordered_set<std::string> names;
  if (!request.allFiles) names = catalogueNames(p, request.masterName);
  // The folders as the update reads them: a line of the list each, taken whole, or a tree.
  p.settings.directoryListFileName = request.directoryListName;
  p.settings.treeFolder = request.treeFolder;
  std::vector<CheckedFile> files;
  for (const std::string& folder : readListedFolders(p, directoryListChannel).folders)
    addFolderFiles(p, folder, request.allFiles ? nullptr : &names, files);
  return files;
}

long long nowMilliseconds() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

std::string megabytes(long long bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / 1e6);
  return text;
}

// The progress line on a terminal: files and bytes done of the total, and the time left at
// the pace so far.
struct CheckProgress {
  bool shown = false;
  long long startedAt = 0;
  long long drawnAt = 0;
};

void drawProgress(CheckProgress& progress, std::size_t filesDone, std::size_t filesTotal,
                  long long bytesDone, long long bytesTotal) {
  if (!progress.shown) return;
  long long now = nowMilliseconds();
  if (now - progress.drawnAt < 200) return;
  progress.drawnAt = now;
  std::string line = "\r\x1b[Kchecking the archives: " + std::to_string(filesDone) + " of " +
                     std::to_string(filesTotal) + " files, " + megabytes(bytesDone) + " of " +
                     megabytes(bytesTotal);
  long long elapsed = now - progress.startedAt;
  if (bytesDone > 0 && elapsed > 2000) {
    double left = static_cast<double>(elapsed) * static_cast<double>(bytesTotal - bytesDone) /
                  static_cast<double>(bytesDone) / 1000.0;
    long long seconds = static_cast<long long>(left + 0.5);
    line += ", about " +
            (seconds >= 120 ? std::to_string((seconds + 30) / 60) + " min"
                            : std::to_string(seconds) + " s") +
            " left";
  }
  writeWhole(STDERR_FILENO, line);
}

}  // namespace

std::string checkReportLine(const std::string& name, const std::string& folder,
                            const std::string& what) {
  return name + " in " + folder + ": " + what;
}

CheckSummary checkArchives(Program& p, const CheckRequest& request) {
  p.step = "at the start of the check";
  lockFolder(p);
  ScopeExit unlocking([&] { unlockFolder(p); });
  p.step = "while finding the files to check";
  std::vector<CheckedFile> files = filesToCheck(p, request);
  long long bytesTotal = 0;
  for (const CheckedFile& file : files) bytesTotal += file.size;

  p.step = "while writing the check's report";
  openFile(p, request.reportName, FileMode::appending, reportChannel);
  CheckProgress progress;
  progress.shown = p.progressOnStandardError;
  progress.startedAt = nowMilliseconds();
  // The check draws its own line; the one of the update's steps stays away meanwhile.
  p.progressOnStandardError = false;
  ScopeExit clearing([&] {
    p.progressOnStandardError = progress.shown;
    if (progress.shown) writeWhole(STDERR_FILENO, "\r\x1b[K");
  });
  ArchiveSandbox sandbox;
  ScopeExit ending([&] { endSandbox(sandbox); });
  CheckSummary summary;
  long long bytesDone = 0;
  for (std::size_t index = 0; index < files.size(); ++index) {
    const CheckedFile& file = files[index];
    drawProgress(progress, index, files.size(), bytesDone, bytesTotal);
    p.step = "while checking the archives";
    ArchiveReading reading =
        readInSandbox(p, sandbox, ArchiveTask::testWhole, file.path, file.size);
    bytesDone += file.size;
    if (reading.verdict == ArchiveVerdict::notArchive) {
      ++summary.notArchives;
      continue;
    }
    ++summary.tested;
    summary.bytesRead += file.size;
    if (reading.verdict == ArchiveVerdict::sound) continue;
    if (reading.verdict == ArchiveVerdict::encrypted)
      ++summary.encrypted;
    else
      ++summary.damaged;
    p.step = "while writing the check's report";
    std::string what = verdictText(reading);
    for (char& c : what)
      if (static_cast<unsigned char>(c) < 32 || c == 127) c = '?';
    writeLine(p, reportChannel, checkReportLine(file.name, file.folder, what));
  }
  closeFile(p, reportChannel);
  return summary;
}
