#include "page/write_page.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <vector>

#include "base/dos_names.h"
#include "base/errno_messages.h"
#include "base/failure.h"
#include "base/posix_io.h"
#include "base/scope_exit.h"
#include "page/catalogue_data.h"
#include "page/link_files.h"
#include "shell/files.h"
#include "shell/folder_lock.h"

namespace {

constexpr int masterChannel = 1;
// The page goes out in pieces of about this size: few system calls, little memory.
constexpr std::size_t writePieceBytes = 1 << 20;

const std::string readingMaster = "while reading the master directory";
const std::string writingPage = "while writing the page";

[[noreturn]] void failOn(int error, const std::string& file) {
  throw Failure{messageForErrno(error), file};
}

// The folder of a path, for the temporary file beside it.
std::string folderOf(const std::string& path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string baseNameOf(const std::string& path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The time the page is made, in UTC so that no reader has to guess the zone, and the first
// day that counts as new.
void stampTime(PageSettings& settings, int newDays) {
  std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  char shown[32], iso[32];
  std::strftime(shown, sizeof shown, "%Y-%m-%d %H:%M UTC", &utc);
  std::strftime(iso, sizeof iso, "%Y-%m-%dT%H:%MZ", &utc);
  settings.madeAt = shown;
  settings.madeAtIso = iso;
  settings.year = utc.tm_year + 1900;
  std::time_t since = now - static_cast<std::time_t>(newDays) * 86400;
  std::tm first{};
  gmtime_r(&since, &first);
  settings.newDays = newDays;
  settings.newSince = (first.tm_year + 1900) * 10000 + (first.tm_mon + 1) * 100 + first.tm_mday;
}

// The temporary page: made beside the page, readable as the page is (or as a new file
// would be), removed again unless it was renamed into place.
struct TemporaryPage {
  std::string path;
  int fd = -1;
  bool placed = false;
};

void openTemporary(TemporaryPage& page, const std::string& outputPath) {
  std::string folder = folderOf(outputPath);
  std::string pattern = folder + "/." + baseNameOf(outputPath) + ".XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  int fd = mkstemp(name.data());
  if (fd < 0 && errno == ENOENT) throw Failure{"Path not found", outputPath};
  if (fd < 0) failOn(errno, outputPath);
  page.fd = fd;
  page.path = name.data();
  struct stat existing;
  mode_t mode;
  if (stat(outputPath.c_str(), &existing) == 0) {
    mode = existing.st_mode & 07777;
  } else {
    mode_t mask = umask(0);
    umask(mask);
    mode = 0666 & ~mask;
  }
  if (fchmod(fd, mode) != 0) failOn(errno, outputPath);
}

void writePiece(TemporaryPage& page, std::string& piece, const std::string& outputPath) {
  if (int error = writeWhole(page.fd, piece); error != 0) failOn(error, outputPath);
  piece.clear();
}

// Data and name both on disk before the function returns: the rename is the moment the
// new page appears, whole.
void placePage(TemporaryPage& page, const std::string& outputPath) {
  if (fsync(page.fd) != 0) failOn(errno, outputPath);
  int fd = page.fd;
  page.fd = -1;
  if (close(fd) != 0) failOn(errno, outputPath);
  if (rename(page.path.c_str(), outputPath.c_str()) != 0) failOn(errno, outputPath);
  page.placed = true;
  int folder = open(folderOf(outputPath).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder >= 0) {
    fsync(folder);
    close(folder);
  }
}

// Renaming the page over the master directory would lose the catalogue.
void refuseMasterAsPage(const std::string& masterName, const std::string& outputPath) {
  struct stat master, page;
  std::string masterPath;
  try {
    masterPath = resolveDosPath(masterName);
  } catch (const Failure&) {
    return;  // the opening names what is wrong with the master's name
  }
  if (stat(masterPath.c_str(), &master) == 0 && stat(outputPath.c_str(), &page) == 0 &&
      master.st_dev == page.st_dev && master.st_ino == page.st_ino)
    throw Failure{"The page can not replace the master directory", outputPath};
}

}  // namespace

// One of the files the job makes, with the piece of it not yet written.
struct Output {
  TemporaryPage file;
  std::string path;
  std::string piece;
};

void writeIfFull(Output& output) {
  if (output.piece.size() >= writePieceBytes) writePiece(output.file, output.piece, output.path);
}

PageSummary writePage(Program& p, const PageRequest& request) {
  p.step = "at the start of the page";
  lockFolder(p);  // no update may change the master directory while it is read
  ScopeExit unlocking([&] { unlockFolder(p); });
  for (const std::string* path : {&request.outputPath, &request.jsonPath, &request.feedPath})
    if (!path->empty()) refuseMasterAsPage(request.masterName, *path);

  PageSettings settings;
  settings.title = request.title;
  settings.masterName = request.masterName;
  settings.categoryColumn = request.categoryColumn;
  stampTime(settings, request.newDays);
  ListedFiles listed;
  if (!request.directoryList.empty()) {
    p.step = "while reading the directory list";
    listed = listFolders(p, request.directoryList);
    settings.linkBase = request.linkBase;
    settings.findLink = [&listed](std::string_view name, long long bytes) {
      return takeListedFile(listed, name, bytes);
    };
  }

  p.step = writingPage;
  Output page, json, feed;
  page.path = request.outputPath;
  json.path = request.jsonPath;
  feed.path = request.feedPath;
  std::vector<Output*> outputs = {&page};
  if (!json.path.empty()) outputs.push_back(&json);
  if (!feed.path.empty()) outputs.push_back(&feed);
  ScopeExit removing([&] {
    for (Output* output : outputs) {
      if (output->file.fd >= 0) close(output->file.fd);
      if (!output->file.placed && !output->file.path.empty()) unlink(output->file.path.c_str());
    }
  });
  for (Output* output : outputs) {
    openTemporary(output->file, output->path);
    output->piece.reserve(writePieceBytes + 64 * 1024);
  }
  PageRows rows;
  pageStart(settings, rows, page.piece);
  bool firstObject = true;
  if (!json.path.empty()) appendJsonStart(json.piece);
  // The channel's address: the files' own, or else the folder the feed is served from.
  if (!feed.path.empty())
    appendFeedStart(feed.piece, settings, !request.linkBase.empty() ? request.linkBase : "./");
  rows.onGroup = [&](const EntryFields* entry, const std::vector<std::string>& lines,
                     const std::string& link) {
    if (!json.path.empty()) appendJsonEntry(json.piece, firstObject, entry, lines, link, settings);
    if (!feed.path.empty()) appendFeedItem(feed.piece, entry, lines, link, settings);
  };

  p.step = readingMaster;
  openFile(p, request.masterName, FileMode::reading, masterChannel);
  while (!atEnd(p, masterChannel)) {
    addRowsLine(rows, readLine(p, masterChannel), page.piece);
    if (page.piece.size() >= writePieceBytes || json.piece.size() >= writePieceBytes ||
        feed.piece.size() >= writePieceBytes) {
      p.step = writingPage;
      for (Output* output : outputs) writeIfFull(*output);
      p.step = readingMaster;
    }
  }
  closeFile(p, masterChannel);
  p.step = writingPage;
  finishPage(rows, page.piece);
  if (!json.path.empty()) appendJsonEnd(json.piece);
  if (!feed.path.empty()) appendFeedEnd(feed.piece);
  for (Output* output : outputs) writePiece(output->file, output->piece, output->path);
  for (Output* output : outputs) placePage(output->file, output->path);
  return rows.summary;
}
