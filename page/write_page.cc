#include "page/write_page.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <string_view>
#include <vector>

#include "base/dos_names.h"
#include "base/errno_messages.h"
#include "base/failure.h"
#include "base/path_parts.h"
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
  throw failureForErrno(error, file);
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

// The temporary page: made beside the page as ".NAME.part-XXXXXX", readable by its owner
// alone until it is renamed into place (a web server serving the folder never serves half a
// page), removed again unless it was renamed. A page job killed before that leaves it; the
// next page job for the same page removes it.
struct TemporaryPage {
  std::string path;
  int fd = -1;
  bool placed = false;
  mode_t mode = 0644;  // the page's, once it is in place
};

std::string partialPrefix(const std::string& outputPath) {
  return "." + lastNameOf(outputPath) + ".part-";
}

// The partial pages an earlier job for this page left: a name made as ours are (the prefix
// and mkstemp's six characters), a plain file of our own. Other files stay.
void removeLeftPartialPages(const std::string& outputPath) {
  const std::string folder = folderOf(outputPath), prefix = partialPrefix(outputPath);
  DIR* listing = opendir(folder.c_str());
  if (!listing) return;  // making the temporary file names what is wrong with the folder
  ScopeExit closing([&] { closedir(listing); });
  while (dirent* entry = readdir(listing)) {
    std::string name = entry->d_name;
    if (name.size() != prefix.size() + 6 || name.compare(0, prefix.size(), prefix) != 0) continue;
    std::string path = folder + "/" + name;
    struct stat info;
    if (lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == geteuid())
      unlink(path.c_str());
  }
}

void openTemporary(TemporaryPage& page, const std::string& outputPath) {
  std::string pattern = folderOf(outputPath) + "/" + partialPrefix(outputPath) + "XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  int fd = mkostemp(name.data(), O_CLOEXEC);  // mode 0600 until it is placed
  if (fd < 0 && errno == ENOENT) throw failureOf(Cause::pathNotFound, outputPath);
  if (fd < 0) failOn(errno, outputPath);
  page.fd = fd;
  page.path = name.data();
  struct stat existing;
  if (stat(outputPath.c_str(), &existing) == 0) {
    page.mode = existing.st_mode & 07777;
  } else {
    mode_t mask = umask(0);
    umask(mask);
    page.mode = 0666 & ~mask;
  }
}

// Where the page goes: the temporary file, or standard output for "-".
struct PageOutput {
  bool standardOutput = false;
  TemporaryPage page;
  long long written = 0;
};

// Writes the piece. Standard output gets it up to its last line end, the rest staying for
// the next piece, so a reader of the pipe has whole lines whenever the job stops.
void writePiece(PageOutput& out, std::string& piece, const std::string& outputPath, bool last) {
  std::size_t length = piece.size();
  if (out.standardOutput && !last) {
    std::size_t lineEnd = piece.rfind('\n');
    length = lineEnd == std::string::npos ? 0 : lineEnd + 1;
  }
  int fd = out.standardOutput ? STDOUT_FILENO : out.page.fd;
  if (int error = writeWhole(fd, std::string_view(piece).substr(0, length)); error != 0)
    failOn(error, out.standardOutput ? std::string("standard output") : outputPath);
  out.written += static_cast<long long>(length);
  piece.erase(0, length);
}

// Data and name both on disk before the function returns: the rename is the moment the
// new page appears, whole.
void placePage(TemporaryPage& page, const std::string& outputPath) {
  if (fchmod(page.fd, page.mode) != 0) failOn(errno, outputPath);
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
  long long written = 0;
  return writePage(p, request, written);
}

PageSummary writePage(Program& p, const PageRequest& request, long long& bytesWritten) {
  bytesWritten = 0;
  p.step = "at the start of the page";
  lockFolder(p);  // no update may change the master directory between the two readings
  ScopeExit unlocking([&] { unlockFolder(p); });
  PageOutput out;
  out.standardOutput = request.outputPath == "-";
  if (!out.standardOutput) {
    refuseMasterAsPage(request.masterName, request.outputPath);
    removeLeftPartialPages(request.outputPath);
  }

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
  TemporaryPage& page = out.page;
  ScopeExit removing([&] {
    if (page.fd >= 0) close(page.fd);
    if (!page.placed && !page.path.empty()) unlink(page.path.c_str());
  });
  if (!out.standardOutput) openTemporary(page, request.outputPath);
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
      writePiece(out, piece, request.outputPath, false);
      p.step = readingMaster;
    }
  }
  closeFile(p, masterChannel);
  p.step = writingPage;
  finishPage(rows, piece);
  writePiece(out, piece, request.outputPath, true);
  bytesWritten = out.written;
  if (!out.standardOutput) placePage(page, request.outputPath);
  return summary;
}
