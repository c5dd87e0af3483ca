#include "shell/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/dos_names.h"
#include "base/errno_messages.h"
#include "base/failure.h"
#include "base/posix_io.h"
#include "base/text_rules.h"
#include "shell/console.h"
#include "shell/file_errors.h"

namespace {

constexpr char ctrlZ = 26;
constexpr int noData = -1;
constexpr long long appendScanLength = 128;  // where a Ctrl-Z may still mark the end

TextFile& channelFile(Program& p, int channel) {
  if (channel < 1 || channel > channelCount) fail("Bad file name or number");
  return p.channels[channel];
}

TextFile& openChannel(Program& p, int channel) {
  TextFile& f = channelFile(p, channel);
  if (f.mode == FileMode::closed) fail("Bad file name or number");
  return f;
}

TextFile& channelFor(Program& p, int channel, FileMode wanted) {
  TextFile& f = openChannel(p, channel);
  if (f.mode != wanted) fail("Bad file mode");
  return f;
}

// Takes the next piece of the file into the buffer; false at the physical end.
bool refill(TextFile& f) {
  f.buffer.resize(readChunkSize);
  ssize_t n = retryInterrupted([&] { return read(f.fd, f.buffer.data(), readChunkSize); });
  if (n < 0) {
    int error = errno;
    f.buffer.clear();
    f.position = 0;
    fail(messageForErrno(error));
  }
  f.buffer.resize(static_cast<std::size_t>(n));
  f.position = 0;
  return n > 0;
}

// The next byte without consuming it, or noData once the file or a Ctrl-Z is reached.
// Behind a Ctrl-Z nothing is ever read.
inline int peekByte(TextFile& f) {
  if (f.endOfData) return noData;
  if (f.position == f.buffer.size() && !refill(f)) {
    f.endOfData = true;
    return noData;
  }
  char c = f.buffer[f.position];
  if (c == ctrlZ) {
    f.endOfData = true;
    return noData;
  }
  return static_cast<unsigned char>(c);
}

// Appends the run of plain bytes that starts at the read position (the one peekByte just
// gave included) up to the next byte for which isSpecial holds; at least one byte.
template <typename Special>
void takeRun(TextFile& f, std::string& value, Special isSpecial) {
  std::size_t end = f.position + 1;
  while (end < f.buffer.size() && !isSpecial(f.buffer[end])) ++end;
  value.append(f.buffer, f.position, end - f.position);
  f.position = end;
  if (value.size() > maxTextLength) fail("Out of string space");
}

// True when it skipped any.
bool skipBlanks(TextFile& f) {
  bool skipped = false;
  while (peekByte(f) == ' ') {
    ++f.position;
    skipped = true;
  }
  return skipped;
}

// A CR ends the line; an LF directly after it belongs to that line end.
void consumeLineEnd(TextFile& f) {
  ++f.position;
  if (peekByte(f) == '\n') ++f.position;
}

std::string readQuoted(TextFile& f) {
  std::string value;
  ++f.position;  // the opening quote
  for (;;) {
    int c = peekByte(f);
    if (c == noData) return value;  // no closing quote: the value runs to the end
    if (c == '"') break;
    if (c == 0) {
      ++f.position;
      continue;
    }
    takeRun(f, value, [](char b) { return b == '"' || b == 0 || b == ctrlZ; });
  }
  ++f.position;  // the closing quote
  skipBlanks(f);
  int c = peekByte(f);
  if (c == ',')
    ++f.position;
  else if (c == '\r')
    consumeLineEnd(f);
  else if (c == '\n' && f.lineFeedEnds)
    ++f.position;
  return value;
}

// A field of a file with LF line ends: an LF ends it, and CR bytes are dropped the way
// a DOS file's fields drop LF bytes.
void readUnquotedToLineFeed(TextFile& f, std::string& value) {
  for (;;) {
    int c = peekByte(f);
    if (c == noData) return;
    if (c == ',' || c == '\n') {
      ++f.position;
      return;
    }
    if (c == '\r' || c == 0) {
      ++f.position;
      continue;
    }
    takeRun(f, value,
            [](char b) { return b == ',' || b == '\r' || b == '\n' || b == 0 || b == ctrlZ; });
  }
}

std::string readUnquoted(TextFile& f) {
  std::string value;
  bool afterDroppedLineFeed = false;
  if (f.lineFeedEnds) readUnquotedToLineFeed(f, value);
  while (!f.lineFeedEnds) {
    int c = peekByte(f);
    if (c == noData) break;
    if (c == ',') {
      ++f.position;
      break;
    }
    if (c == '\r') {
      if (afterDroppedLineFeed) {  // LF CR is not a line end: both go
        ++f.position;
        afterDroppedLineFeed = false;
        continue;
      }
      consumeLineEnd(f);
      break;
    }
    afterDroppedLineFeed = c == '\n';
    if (c == '\n' || c == 0) {
      ++f.position;
      continue;
    }
    takeRun(f, value,
            [](char b) { return b == ',' || b == '\r' || b == '\n' || b == 0 || b == ctrlZ; });
  }
  std::size_t first = value.find_first_not_of(" \t");
  if (first == std::string::npos) return "";
  std::size_t last = value.find_last_not_of(' ');
  return value.substr(first, last - first + 1);
}

// A write that failed part way leaves the file as it was before it: the part that went
// out is cut off again, so the file never ends in a torn line that a later append would
// glue the next line onto. (No other writer appends to a file while it is open here.)
void cutBack(TextFile& f, std::size_t written) {
  struct stat st;
  if (written == 0 || fstat(f.fd, &st) != 0 || !S_ISREG(st.st_mode)) return;
  if (ftruncate(f.fd, st.st_size - static_cast<off_t>(written)) != 0) {
  }  // the failure being reported is the write's
}

void writeAll(TextFile& f, std::string_view text, std::string_view end) {
  std::size_t done = 0;
  if (f.truncateAt >= 0) {
    if (ftruncate(f.fd, static_cast<off_t>(f.truncateAt)) != 0) fail(messageForErrno(errno));
    f.truncateAt = -1;
  }
  iovec parts[2] = {{const_cast<char*>(text.data()), text.size()},
                    {const_cast<char*>(end.data()), end.size()}};
  iovec* next = parts;
  int count = 2;
  while (count > 0) {
    if (next->iov_len == 0) {
      ++next;
      --count;
      continue;
    }
    ssize_t n = writev(f.fd, next, count);
    if (n < 0) {
      if (errno == EINTR) continue;
      int error = errno;
      cutBack(f, done);
      fail(messageForErrno(error));
    }
    auto written = static_cast<std::size_t>(n);
    done += written;
    while (count > 0 && written >= next->iov_len) {
      written -= next->iov_len;
      ++next;
      --count;
    }
    if (count > 0) {
      next->iov_base = static_cast<char*>(next->iov_base) + written;
      next->iov_len -= written;
    }
  }
}

// Where appending has to start: the first Ctrl-Z among the last 128 bytes, or -1.
long long firstCtrlZNearEnd(int fd, long long size) {
  long long length = size < appendScanLength ? size : appendScanLength;
  if (length == 0) return -1;
  char tail[appendScanLength];
  long long start = size - length;
  ssize_t n = retryInterrupted(
      [&] { return pread(fd, tail, static_cast<std::size_t>(length), static_cast<off_t>(start)); });
  if (n < 0) fail(messageForErrno(errno));
  const void* found = std::memchr(tail, ctrlZ, static_cast<std::size_t>(n));
  if (!found) return -1;
  return start + (static_cast<const char*>(found) - tail);
}

// Whether the first line end of the file is a lone LF; a file without one, or whose first
// line end is a CR, keeps the DOS rules. Nothing behind a Ctrl-Z counts.
bool firstLineEndIsLineFeed(int fd) {
  char chunk[4096];
  off_t offset = 0;
  for (;;) {
    ssize_t n = retryInterrupted([&] { return pread(fd, chunk, sizeof chunk, offset); });
    if (n <= 0) return false;
    for (ssize_t i = 0; i < n; ++i) {
      if (chunk[i] == '\n') return true;
      if (chunk[i] == '\r' || chunk[i] == ctrlZ) return false;
    }
    offset += n;
  }
}

int tryOpen(const std::string& path, int flags) {
  return retryInterrupted([&] { return open(path.c_str(), flags, 0666); });
}

// A failure on the way names the file it concerns, so that the report can say which.
template <typename Action>
auto namingFile(std::string_view name, Action action) {
  try {
    return action();
  } catch (Failure& failure) {
    if (failure.file.empty()) failure.file = std::string(name);
    throw;
  }
}

const std::string& channelName(const Program& p, int channel) {
  static const std::string none;
  return channel >= 1 && channel <= channelCount ? p.channels[channel].name : none;
}

bool openOnAnotherChannel(const Program& p, std::uint64_t device, std::uint64_t inode) {
  for (int other = 1; other <= channelCount; ++other) {
    const TextFile& o = p.channels[other];
    if (o.mode != FileMode::closed && o.device == device && o.inode == inode) return true;
  }
  return false;
}

// A file kept open under the same name is taken up again: it was looked at for a Ctrl-Z
// when it was first opened, and has had only whole lines appended since.
bool takeUpKeptFile(Program& p, std::string_view name, TextFile& f) {
  auto kept = p.keptFiles.find(std::string(name));
  if (kept == p.keptFiles.end()) return false;
  if (openOnAnotherChannel(p, kept->second.device, kept->second.inode)) fail("File already open");
  f.mode = FileMode::appending;
  f.fd = kept->second.fd;
  f.name = kept->first;
  f.path = kept->second.path;
  f.buffer.clear();
  f.position = 0;
  f.endOfData = false;
  f.device = kept->second.device;
  f.inode = kept->second.inode;
  f.truncateAt = -1;
  f.lineFeedEnds = false;
  p.keptFiles.erase(kept);
  return true;
}

// Keeps the channel's file open under its name; beyond the limit the one kept longest goes.
void keepFile(Program& p, const TextFile& f) {
  if (p.keptFiles.size() >= p.keptFileLimit) {
    auto oldest = p.keptFiles.begin();
    for (auto kept = p.keptFiles.begin(); kept != p.keptFiles.end(); ++kept)
      if (kept->second.keptAt < oldest->second.keptAt) oldest = kept;
    close(oldest->second.fd);
    p.keptFiles.erase(oldest);
  }
  auto [kept, added] =
      p.keptFiles.try_emplace(f.name, KeptFile{f.path, f.fd, f.device, f.inode, ++p.keptCount});
  if (!added) close(f.fd);  // another opening of that name is kept already
}

void openChannel(Program& p, std::string_view name, FileMode mode, int channel) {
  checkBreak(p);
  TextFile& f = channelFile(p, channel);
  if (f.mode != FileMode::closed) fail("File already open");
  if (mode == FileMode::closed) fail("Bad file mode");
  if (name.empty() || name.find('\0') != std::string_view::npos) fail("Bad file name");
  if (mode == FileMode::appending && takeUpKeptFile(p, name, f)) return;
  // The usual case is a name that exists exactly as written (the exact name wins over
  // other spellings anyway): it is opened at once, and only a miss looks further.
  std::string path(name);
  std::replace(path.begin(), path.end(), '\\', '/');

  // Not blocking on open keeps a FIFO from hanging the program; it is refused below.
  int flags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  // Appending reads the file's tail for a Ctrl-Z; a file that may be written but not read
  // is appended to at its very end.
  bool readable = true;
  int fd;
  if (mode == FileMode::reading) {
    fd = tryOpen(path, flags | O_RDONLY);
    if (fd < 0 && (errno == ENOENT || errno == ENOTDIR)) {
      path = resolveDosPath(name, &p.knownNames);
      fd = tryOpen(path, flags | O_RDONLY);
    }
    if (fd < 0) fail(openFailureMessage(errno, mode, path));
  } else {
    flags |= O_APPEND;
    auto openForAppending = [&](int extra) {
      readable = true;
      int opened = tryOpen(path, flags | extra | O_RDWR);
      if (opened < 0 && errno == EACCES) {
        readable = false;
        opened = tryOpen(path, flags | extra | O_WRONLY);
      }
      return opened;
    };
    fd = openForAppending(0);
    if (fd < 0 && (errno == ENOENT || errno == ENOTDIR)) {
      path = resolveDosPath(name, &p.knownNames);  // another spelling, or a new file
      fd = openForAppending(O_CREAT);
      if (fd >= 0) noteMadeName(p.knownNames, path);
    }
    if (fd < 0) fail(openFailureMessage(errno, mode, path));
  }
  struct stat st;
  std::string refusal;
  if (fstat(fd, &st) != 0)
    refusal = messageForErrno(errno);
  else if (!S_ISREG(st.st_mode) && !S_ISCHR(st.st_mode))
    refusal = "Path/File access error";
  else if (mode == FileMode::appending && openOnAnotherChannel(p, st.st_dev, st.st_ino))
    refusal = "File already open";
  long long truncateAt = -1;
  if (refusal.empty() && mode == FileMode::appending && readable && S_ISREG(st.st_mode)) {
    try {
      truncateAt = firstCtrlZNearEnd(fd, st.st_size);
    } catch (const Failure& failure) {
      refusal = failure.message;
    }
  }
  // O_NONBLOCK means nothing to a plain file; a device gets its ordinary blocking back.
  if (refusal.empty() && S_ISCHR(st.st_mode) &&
      fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0)
    refusal = messageForErrno(errno);
  if (!refusal.empty()) {
    close(fd);
    fail(refusal);
  }

  f.mode = mode;
  f.fd = fd;
  f.name = std::string(name);
  f.path = path;
  f.buffer.clear();
  f.position = 0;
  f.endOfData = false;
  f.device = st.st_dev;
  f.inode = st.st_ino;
  f.truncateAt = truncateAt;
  f.lineFeedEnds = mode == FileMode::reading && S_ISREG(st.st_mode) && firstLineEndIsLineFeed(fd);
}

}  // namespace

void openFile(Program& p, std::string_view name, FileMode mode, int channel) {
  namingFile(name, [&] { openChannel(p, name, mode, channel); });
}

std::string readField(Program& p, int channel) {
  checkBreak(p);
  return namingFile(channelName(p, channel), [&] {
    TextFile& f = channelFor(p, channel, FileMode::reading);
    // Blanks that end the data are a last line without its line end (editors leave files
    // so): they read as the empty field that line would be with its CR LF.
    bool blanks = skipBlanks(f);
    int c = peekByte(f);
    if (c == noData && blanks) return std::string();
    if (c == noData) fail("Input past end of file");
    return c == '"' ? readQuoted(f) : readUnquoted(f);
  });
}

namespace {

std::string readRestOfLine(Program& p, int channel) {
  TextFile& f = channelFor(p, channel, FileMode::reading);
  if (peekByte(f) == noData) fail("Input past end of file");
  std::string line;
  bool afterLineFeed = false;
  while (f.lineFeedEnds) {
    // An LF ends the line, and a CR directly before it belongs to that line end.
    int c = peekByte(f);
    if (c == noData) return line;
    if (c == '\n') {
      ++f.position;
      return line;
    }
    if (c == '\r' || c == 0) {
      ++f.position;
      if (c == '\r' && peekByte(f) != '\n') line += '\r';
      continue;
    }
    takeRun(f, line, [](char b) { return b == '\r' || b == '\n' || b == 0 || b == ctrlZ; });
  }
  for (;;) {
    int c = peekByte(f);
    if (c == noData) break;
    if (c == '\r' && !afterLineFeed) {
      consumeLineEnd(f);
      break;
    }
    afterLineFeed = c == '\n';
    if (c == '\n' || c == '\r' || c == 0) {
      ++f.position;
      if (c != 0) line += static_cast<char>(c);
      continue;
    }
    takeRun(f, line, [](char b) { return b == '\r' || b == '\n' || b == 0 || b == ctrlZ; });
  }
  return line;
}

}  // namespace

std::string readLine(Program& p, int channel) {
  checkBreak(p);
  return namingFile(channelName(p, channel), [&] { return readRestOfLine(p, channel); });
}

void writeLine(Program& p, int channel, std::string_view text) {
  checkBreak(p);
  namingFile(channelName(p, channel),
             [&] { writeAll(channelFor(p, channel, FileMode::appending), text, "\r\n"); });
}

void writeText(Program& p, int channel, std::string_view text) {
  checkBreak(p);
  writeTextUnchecked(p, channel, text);
}

void writeTextUnchecked(Program& p, int channel, std::string_view text) {
  namingFile(channelName(p, channel),
             [&] { writeAll(channelFor(p, channel, FileMode::appending), text, ""); });
}

bool atEnd(Program& p, int channel) {
  checkBreak(p);
  return namingFile(channelName(p, channel),
                    [&] { return peekByte(channelFor(p, channel, FileMode::reading)) == noData; });
}

// Closing never checks for Ctrl-Break: the failure report and the break itself close
// every channel on their way out.
void closeFile(Program& p, int channel) {
  if (channel < 1 || channel > channelCount) return;
  TextFile& f = p.channels[channel];
  if (f.mode == FileMode::closed) return;
  // A Ctrl-Z not yet cut (nothing written) is looked for again at the next opening.
  if (f.mode == FileMode::appending && f.truncateAt < 0) {
    keepFile(p, f);
  } else {
    close(f.fd);  // written text is already in the file; there is nothing to retry
  }
  std::string buffer = std::move(f.buffer);  // its room serves the next file on the channel
  f = TextFile{};
  f.buffer = std::move(buffer);
  f.buffer.clear();
}

void closeAll(Program& p) {
  for (int channel = 1; channel <= channelCount; ++channel) closeFile(p, channel);
  closeKeptFiles(p);
}

void closeKeptFiles(Program& p) {
  for (const auto& [name, kept] : p.keptFiles) close(kept.fd);
  p.keptFiles.clear();
}
