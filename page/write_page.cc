#include "page/write_page.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/dos_names.h"
#include "base/errno_messages.h"
#include "base/failure.h"
#include "base/master_record.h"
#include "base/path_parts.h"
#include "base/posix_io.h"
#include "base/scope_exit.h"
#include "base/text_rules.h"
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
  throw failureForErrno(error, file);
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

namespace {

// Copies of one name in the listed folders link as the merge pairs them, which needs the
// sizes of every entry of such a name before the first of them is written: a reading of
// the master of its own, only when the page links to files.
void planLinkedCopies(Program& p, const PageRequest& request, const PageSettings& settings,
                      ListedFiles& listed) {
  std::unordered_map<std::string, std::vector<long long>> entrySizes;
  p.step = readingMaster;
  openFile(p, request.masterName, FileMode::reading, masterChannel);
  while (!atEnd(p, masterChannel)) {
    std::string line = readLine(p, masterChannel);
    if (isDescriptionLine(line)) continue;
    EntryFields entry = parseEntryLine(line, settings.categoryColumn, settings.year);
    if (entry.kind != EntryKind::file) continue;
    std::string name = upperCase(entry.name);
    auto copies = listed.byName.find(name);
    if (copies != listed.byName.end() && copies->second.size() > 1)
      entrySizes[name].push_back(entry.bytes);
  }
  closeFile(p, masterChannel);
  planCopies(listed, entrySizes);
}

}  // namespace

// One of the files the job makes, with the piece of it not yet written.
struct Output {
  PageOutput out;
  std::string path;
  std::string piece;
};

void writeIfFull(Output& output) {
  if (output.piece.size() >= writePieceBytes)
    writePiece(output.out, output.piece, output.path, false);
}

PageSummary writePage(Program& p, const PageRequest& request) {
  long long written = 0;
  return writePage(p, request, written);
}

PageSummary writePage(Program& p, const PageRequest& request, long long& bytesWritten) {
  bytesWritten = 0;
  p.step = "at the start of the page";
  lockFolder(p);  // no update may change the master directory while it is read
  ScopeExit unlocking([&] { unlockFolder(p); });
  const bool standardOutput = request.outputPath == "-";
  for (const std::string* path : {&request.outputPath, &request.jsonPath, &request.feedPath}) {
    if (path->empty() || (path == &request.outputPath && standardOutput)) continue;
    refuseMasterAsPage(request.masterName, *path);
    removeLeftPartialPages(*path);
  }

  PageSettings settings;
  settings.title = request.title;
  settings.masterName = request.masterName;
  settings.categoryColumn = request.categoryColumn;
  stampTime(settings, request.newDays);
  ListedFiles listed;
  if (!request.directoryList.empty()) {
    p.step = "while reading the directory list";
    listed = listFolders(p, request.directoryList, request.treeFolder);
    planLinkedCopies(p, request, settings, listed);
    settings.linkBase = request.linkBase;
    settings.findLink = [&listed](std::string_view name, long long bytes) {
      return takeListedFile(listed, name, bytes);
    };
  }

  p.step = writingPage;
  Output page, json, feed;
  page.path = request.outputPath;
  page.out.standardOutput = standardOutput;
  json.path = request.jsonPath;
  feed.path = request.feedPath;
  std::vector<Output*> outputs = {&page};
  if (!json.path.empty()) outputs.push_back(&json);
  if (!feed.path.empty()) outputs.push_back(&feed);
  ScopeExit removing([&] {
    for (Output* output : outputs) {
      TemporaryPage& file = output->out.page;
      if (file.fd >= 0) close(file.fd);
      if (!file.placed && !file.path.empty()) unlink(file.path.c_str());
    }
  });
  for (Output* output : outputs) {
    if (!output->out.standardOutput) openTemporary(output->out.page, output->path);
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
  for (Output* output : outputs) writePiece(output->out, output->piece, output->path, true);
  bytesWritten = page.out.written;
  for (Output* output : outputs)
    if (!output->out.standardOutput) placePage(output->out.page, output->path);
  return rows.summary;
}
