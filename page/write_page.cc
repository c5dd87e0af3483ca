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

// The time the page is made, in UTC so that no reader has to guess the zone.
void stampTime(PageSettings& settings) {
  std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  char shown[32], iso[32];
  std::strftime(shown, sizeof shown, "%Y-%m-%d %H:%M UTC", &utc);
  std::strftime(iso, sizeof iso, "%Y-%m-%dT%H:%MZ", &utc);
  settings.madeAt = shown;
  settings.madeAtIso = iso;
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

PageSummary writePage(Program& p, const PageRequest& request) {
  p.step = "at the start of the page";
  lockFolder(p);  // no update may change the master directory between the two readings
  ScopeExit unlocking([&] { unlockFolder(p); });
  refuseMasterAsPage(request.masterName, request.outputPath);

  PageSettings settings;
  settings.title = request.title;
  settings.masterName = request.masterName;
  settings.categoryColumn = request.categoryColumn;
  stampTime(settings);

  // The first reading counts, so that the heading can give the totals above the rows.
  p.step = readingMaster;
  PageSummary summary;
  openFile(p, request.masterName, FileMode::reading, masterChannel);
  while (!atEnd(p, masterChannel))
    countLine(summary, readLine(p, masterChannel), request.categoryColumn);
  closeFile(p, masterChannel);

  p.step = writingPage;
  TemporaryPage page;
  ScopeExit removing([&] {
    if (page.fd >= 0) close(page.fd);
    if (!page.placed && !page.path.empty()) unlink(page.path.c_str());
  });
  openTemporary(page, request.outputPath);
  std::string piece = pageHead(settings, summary);
  piece.reserve(writePieceBytes + 64 * 1024);

  p.step = readingMaster;
  openFile(p, request.masterName, FileMode::reading, masterChannel);
  PageRows rows;
  rows.categoryColumn = request.categoryColumn;
  while (!atEnd(p, masterChannel)) {
    addRowsLine(rows, readLine(p, masterChannel), piece);
    if (piece.size() >= writePieceBytes) {
      p.step = writingPage;
      writePiece(page, piece, request.outputPath);
      p.step = readingMaster;
    }
  }
  closeFile(p, masterChannel);
  p.step = writingPage;
  finishPage(rows, piece);
  writePiece(page, piece, request.outputPath);
  placePage(page, request.outputPath);
  return summary;
}
