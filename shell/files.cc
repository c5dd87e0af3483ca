#include "shell/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <optional>
#include <type_traits>

#include "base/dos_names.h"
#include "base/errno_messages.h"
#include "base/failure.h"
#include "base/path_parts.h"
#include "base/posix_io.h"
#include "base/text_rules.h"
#include "shell/console.h"
#include "shell/file_errors.h"

namespace {

constexpr char ctrlZ = 26;
constexpr int noData = -1;
constexpr long long appendScanLength = 128;  // where a Ctrl-Z may still mark the end
// How failures name standard output opened as a channel.
constexpr const char* standardOutputShown = "standard output";
// Behind the file's name in a failure whose piece could not be cut back to whole lines.
constexpr const char* partialLineNote =
    ", which may end in a partial line: cutting it back to its last whole line failed too";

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

bool writeGatheredFor(Program& p, std::uint64_t device, std::uint64_t inode);

// Takes the next piece of the file into the buffer; false at the physical end. A break is
// looked for before every piece, so that no read, however long the line, outlasts it.
// Lines this program gathered for the file itself are written first: a file read while it
// is written reads what was written to it.
bool refill(Program& p, TextFile& f) {
  checkBreak(p);
  writeGatheredFor(p, f.device, f.inode);
  f.buffer.resize(readChunkSize);
  ssize_t n = retryInterrupted([&] { return read(f.fd, f.buffer.data(), readChunkSize); });
  if (n < 0) {
    int error = errno;
    f.buffer.clear();
    f.position = 0;
    throw failureForErrno(error);
  }
  f.buffer.resize(static_cast<std::size_t>(n));
  f.position = 0;
  return n > 0;
}

// The next byte without consuming it, or noData once the file or a Ctrl-Z is reached.
// Behind a Ctrl-Z nothing is ever read.
inline int peekByte(Program& p, TextFile& f) {
  if (f.endOfData) return noData;
  if (f.position == f.buffer.size() && !refill(p, f)) {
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

// The bytes that end a run of a line, and of a field, looked up in one table each: the
// scan over a line's plain bytes is the readers' inner loop. Where the processor compares
// sixteen bytes at once, sixteen at a time are passed over while none of them is one of the
// few that end the run; the table settles the rest.
struct ByteTable {
  bool ends[256] = {};
  char endings[5] = {};
  int count = 0;
  constexpr ByteTable(std::string_view bytes) {
    for (char b : bytes) {
      ends[static_cast<unsigned char>(b)] = true;
      endings[count++] = b;
    }
  }
  bool operator()(char b) const { return ends[static_cast<unsigned char>(b)]; }
  // The first place from `at` on (up to `size`) that may hold an ending byte.
  std::size_t passPlainBytes(const char* data, std::size_t at, std::size_t size) const {
#if defined(__SSE2__)
    __m128i wanted[5];
    for (int i = 0; i < count; ++i) wanted[i] = _mm_set1_epi8(endings[i]);
    for (; at + 16 <= size; at += 16) {
      __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at));
      __m128i hits = _mm_cmpeq_epi8(bytes, wanted[0]);
      for (int i = 1; i < count; ++i) hits = _mm_or_si128(hits, _mm_cmpeq_epi8(bytes, wanted[i]));
      if (_mm_movemask_epi8(hits) != 0) break;
    }
#else
    (void)data;
    (void)size;
#endif
    return at;
  }
};

constexpr ByteTable endsRun(std::string_view("\r\n\0\x1a", 4));
constexpr ByteTable endsFieldRun(std::string_view(",\r\n\0\x1a", 5));

// Appends the run of plain bytes that starts at the read position (the one peekByte just
// gave included) up to the next byte for which isSpecial holds; at least one byte.
template <typename Special>
void takeRun(TextFile& f, std::string& value, const Special& isSpecial) {
  std::size_t end = f.position + 1;
  if constexpr (std::is_same_v<Special, ByteTable>)
    end = isSpecial.passPlainBytes(f.buffer.data(), end, f.buffer.size());
  while (end < f.buffer.size() && !isSpecial(f.buffer[end])) ++end;
  value.append(f.buffer, f.position, end - f.position);
  f.position = end;
  if (value.size() > maxTextLength) fail("Out of string space");
}

// True when it skipped any.
bool skipBlanks(Program& p, TextFile& f) {
  bool skipped = false;
  while (peekByte(p, f) == ' ') {
    ++f.position;
    skipped = true;
  }
  return skipped;
}

// A line ends at a CR, at an LF, or at a CR with an LF directly after it: files written
// here end their lines in CR LF, files written on Linux in LF alone, and a file added to
// with both reads line by line all the same. The read position is on the CR or the LF.
void consumeLineEnd(Program& p, TextFile& f) {
  bool carriageReturn = f.buffer[f.position] == '\r';
  ++f.position;
  if (carriageReturn && peekByte(p, f) == '\n') ++f.position;
}

std::string readQuoted(Program& p, TextFile& f) {
  std::string value;
  ++f.position;  // the opening quote
  for (;;) {
    int c = peekByte(p, f);
    if (c == noData) return value;  // no closing quote: the value runs to the end
    if (c == '"') break;
    if (c == 0) {
      ++f.position;
      continue;
    }
    takeRun(f, value, [](char b) { return b == '"' || b == 0 || b == ctrlZ; });
  }
  ++f.position;  // the closing quote
  skipBlanks(p, f);
  int c = peekByte(p, f);
  if (c == ',')
    ++f.position;
  else if (c == '\r' || c == '\n')
    consumeLineEnd(p, f);
  return value;
}

std::string readUnquoted(Program& p, TextFile& f) {
  std::string value;
  for (;;) {
    int c = peekByte(p, f);
    if (c == noData) break;
    if (c == ',') {
      ++f.position;
      break;
    }
    if (c == '\r' || c == '\n') {
      consumeLineEnd(p, f);
      break;
    }
    if (c == 0) {
      ++f.position;
      continue;
    }
    takeRun(f, value, endsFieldRun);
  }
  std::size_t first = value.find_first_not_of(" \t");
  if (first == std::string::npos) return "";
  // Trimmed in place: a field as long as a listing line would cost a second allocation.
  value.erase(value.find_last_not_of(' ') + 1);
  value.erase(0, first);
  return value;
}

// A piece that failed part way is cut back to the whole lines that went out, so the file
// never ends in a torn line that a later append would glue the next line onto. (No other
// writer appends to a file while it is open here.) False when the cut back failed too: the
// file may then end in a partial line, which the failure report has to say.
bool cutBackToWholeLines(int fd, std::string_view piece, std::size_t written) {
  std::size_t lineEnd = written == 0 ? std::string_view::npos : piece.rfind('\n', written - 1);
  std::size_t keep = lineEnd == std::string_view::npos ? 0 : lineEnd + 1;
  if (written == keep) return true;
  struct stat st;
  if (fstat(fd, &st) != 0) return false;
  if (!S_ISREG(st.st_mode)) return true;  // a device or pipe keeps what went out
  return ftruncate(fd, st.st_size - static_cast<off_t>(written - keep)) == 0;
}

// Writes the first `length` gathered bytes to the file and lets them go. A failed write
// lets all the gathered lines go (the lines after the failure are lost, as a line that
// fails is), and throws the failure naming the file.
void writeGatheredPiece(Program& p, int fd, std::string& gathered, std::size_t length,
                        const std::string& name) {
  std::size_t done = 0;
  while (done < length) {
    ssize_t n = write(fd, gathered.data() + done, length - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      int error = n < 0 ? errno : ENOSPC;
      bool whole = cutBackToWholeLines(fd, std::string_view(gathered).substr(0, length), done);
      p.gatheredBytes -= gathered.size();
      gathered.clear();
      throw failureForErrno(error, whole ? name : name + partialLineNote);
    }
    done += static_cast<std::size_t>(n);
  }
  if (!p.standardOutputName.empty() && name == standardOutputShown)
    p.standardOutputLines += std::count(gathered.begin(), gathered.begin() + length, '\n');
  gathered.erase(0, length);
  p.gatheredBytes -= length;
}

// Writes everything gathered for one file.
void writeGathered(Program& p, int fd, std::string& gathered, const std::string& name) {
  if (!gathered.empty()) writeGatheredPiece(p, fd, gathered, gathered.size(), name);
}

template <typename Visit>
void forEachGathering(Program& p, Visit visit) {
  for (int channel = 1; channel <= channelCount; ++channel) {
    TextFile& f = p.channels[channel];
    if (f.mode == FileMode::appending && !f.gathered.empty())
      visit(f.fd, f.gathered, f.name, f.device, f.inode);
  }
  for (auto& [name, kept] : p.keptFiles)
    if (!kept.gathered.empty()) visit(kept.fd, kept.gathered, name, kept.device, kept.inode);
}

// Before the file is read or synced: what any channel or kept file gathered for it, under
// whatever name, goes to it first. True when anything went.
bool writeGatheredFor(Program& p, std::uint64_t device, std::uint64_t inode) {
  if (p.gatheredBytes == 0) return false;
  bool wrote = false;
  forEachGathering(p, [&](int fd, std::string& gathered, const std::string& name, std::uint64_t d,
                          std::uint64_t i) {
    if (d != device || i != inode) return;
    wrote = true;
    writeGathered(p, fd, gathered, name);
  });
  return wrote;
}

// Runs the action; of the failures of a series of them the first is kept for the end.
template <typename Action>
void keepingFirstFailure(std::optional<Failure>& first, Action action) {
  try {
    action();
  } catch (const Failure& failure) {
    if (!first) first = failure;
  }
}

// Every file's gathered lines; with letGo, their room is given back as well (all files
// together hold no more than the bound, whichever files held most before).
void writeAllGathered(Program& p, bool letGo) {
  std::optional<Failure> first;
  forEachGathering(
      p, [&](int fd, std::string& gathered, const std::string& name, std::uint64_t, std::uint64_t) {
        keepingFirstFailure(first, [&] { writeGathered(p, fd, gathered, name); });
        if (letGo) std::string().swap(gathered);
      });
  if (first) throw *first;
}

// The line goes to the channel's gathered lines; a full piece goes to the file, up to its
// last line end.
void writeAll(Program& p, TextFile& f, std::string_view text, std::string_view end) {
  if (f.truncateAt >= 0) {
    if (ftruncate(f.fd, static_cast<off_t>(f.truncateAt)) != 0) throw failureForErrno(errno);
    f.truncateAt = -1;
  }
  f.gathered.append(text);
  f.gathered.append(end);
  p.gatheredBytes += text.size() + end.size();
  if (f.gathered.size() >= gatherPieceBytes) {
    std::size_t lineEnd = f.gathered.rfind('\n');
    // Without any line end (a text written in parts longer than a piece) it all goes, as it
    // would have line by line.
    std::size_t length = lineEnd == std::string::npos ? f.gathered.size() : lineEnd + 1;
    writeGatheredPiece(p, f.fd, f.gathered, length, f.name);
  }
  if (p.gatheredBytes > gatherTotalBytes) writeAllGathered(p, true);
}

// Where appending has to start: the first Ctrl-Z among the last 128 bytes, or -1.
long long firstCtrlZNearEnd(int fd, long long size) {
  long long length = size < appendScanLength ? size : appendScanLength;
  if (length == 0) return -1;
  char tail[appendScanLength];
  long long start = size - length;
  ssize_t n = retryInterrupted(
      [&] { return pread(fd, tail, static_cast<std::size_t>(length), static_cast<off_t>(start)); });
  if (n < 0) throw failureForErrno(errno);
  const void* found = std::memchr(tail, ctrlZ, static_cast<std::size_t>(n));
  if (!found) return -1;
  return start + (static_cast<const char*>(found) - tail);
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

// Closes a descriptor a step has written through. On a network or user-space file system
// the close is where a failed write-back shows, so a failure there is the step's. (Linux
// closes the descriptor even when the call is interrupted: that is no failure.)
void closeWritten(int fd, const std::string& name) {
  if (close(fd) != 0 && errno != EINTR) {
    int error = errno;
    throw failureForErrno(error, name);
  }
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
  f.path = std::move(kept->second.path);
  f.buffer.clear();
  f.position = 0;
  f.endOfData = false;
  f.device = kept->second.device;
  f.inode = kept->second.inode;
  f.truncateAt = -1;
  f.gathered = std::move(kept->second.gathered);
  p.keptFiles.erase(kept);
  return true;
}

// A file kept under another spelling of its name is let go before the file is opened
// anew, so that its lines and the new channel's keep their order: one file, one place
// where its lines are gathered. True when one was let go.
bool letGoKeptUnderOtherNames(Program& p, std::uint64_t device, std::uint64_t inode) {
  bool letGo = false;
  for (auto kept = p.keptFiles.begin(); kept != p.keptFiles.end();) {
    if (kept->second.device != device || kept->second.inode != inode) {
      ++kept;
      continue;
    }
    KeptFile file = std::move(kept->second);
    std::string name = kept->first;
    kept = p.keptFiles.erase(kept);
    letGo = true;
    try {
      writeGathered(p, file.fd, file.gathered, name);
    } catch (const Failure&) {
      close(file.fd);
      throw;
    }
    closeWritten(file.fd, name);
  }
  return letGo;
}

// Writes what a file gathered and closes it; closed even when the write fails.
void writeAndClose(Program& p, int fd, std::string& gathered, const std::string& name) {
  try {
    writeGathered(p, fd, gathered, name);
  } catch (const Failure&) {
    close(fd);
    throw;
  }
  closeWritten(fd, name);
}

// Keeps the channel's file open under its name, its gathered lines with it; beyond the
// limit the one kept longest goes. The file is kept before anything is closed, so that a
// failed close loses no descriptor.
void keepFile(Program& p, TextFile& f) {
  auto [kept, added] = p.keptFiles.try_emplace(
      f.name, KeptFile{std::move(f.path), f.fd, f.device, f.inode, ++p.keptCount, std::string()});
  if (!added) {
    writeAndClose(p, f.fd, f.gathered, f.name);  // another opening of that name is kept already
    return;
  }
  kept->second.gathered = std::move(f.gathered);
  if (p.keptFiles.size() > p.keptFileLimit) {
    auto oldest = p.keptFiles.begin();
    for (auto other = p.keptFiles.begin(); other != p.keptFiles.end(); ++other)
      if (other->second.keptAt < oldest->second.keptAt) oldest = other;
    KeptFile file = std::move(oldest->second);
    std::string name = oldest->first;
    p.keptFiles.erase(oldest);
    writeAndClose(p, file.fd, file.gathered, name);
  }
}

// Standard output as a channel: its lines go out in the same pieces a file gets, each
// ending on a line end, so a reader of the pipe always has whole lines. It is whatever the
// caller made it (a pipe, a terminal, a file), so nothing of a file's checks applies.
void openStandardOutput(TextFile& f) {
  int fd = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
  if (fd < 0) throw failureForErrno(errno, standardOutputShown);
  struct stat st;
  if (fstat(fd, &st) != 0) {
    int error = errno;
    close(fd);
    throw failureForErrno(error, standardOutputShown);
  }
  f.mode = FileMode::appending;
  f.fd = fd;
  f.name = standardOutputShown;
  f.path.clear();
  f.buffer.clear();
  f.position = 0;
  f.endOfData = false;
  f.device = st.st_dev;
  f.inode = st.st_ino;
  f.truncateAt = -1;
  f.gathered.clear();
}

void openChannel(Program& p, std::string_view name, FileMode mode, int channel) {
  checkBreak(p);
  TextFile& f = channelFile(p, channel);
  if (f.mode != FileMode::closed) fail("File already open");
  if (mode == FileMode::closed) fail("Bad file mode");
  if (name.empty() || name.find('\0') != std::string_view::npos)
    throw failureOf(Cause::badFileName);
  if (mode == FileMode::appending && takeUpKeptFile(p, name, f)) return;
  if (mode == FileMode::appending && !p.standardOutputName.empty() &&
      name == p.standardOutputName) {
    openStandardOutput(f);
    return;
  }
  // The usual case is a name that exists exactly as written (the exact name wins over
  // other spellings anyway): it is opened at once, and only a miss looks further.
  std::string path(name);
  std::replace(path.begin(), path.end(), '\\', '/');

  // Not blocking on open keeps a FIFO from hanging the program; it is refused below. A file
  // appended to is never reached through a symbolic link: the write would land wherever
  // the link points, outside the folder or on a device.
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
    if (fd < 0) throw channelOpenFailure(errno, mode, path);
  } else {
    flags |= O_APPEND | O_NOFOLLOW;
    auto openForAppending = [&](int extra) {
      readable = true;
      int opened = tryOpen(path, flags | extra | O_RDWR);
      if (opened < 0 && errno == EACCES) {
        readable = false;
        opened = tryOpen(path, flags | extra | O_WRONLY);
      }
      return opened;
    };
    auto makeUnderResolvedName = [&] {
      path = resolveDosPath(name, &p.knownNames);
      int made = openForAppending(O_CREAT);
      if (made >= 0) noteMadeName(p.knownNames, path);
      return made;
    };
    // A bucket or other new file of the working folder that is known not to be there under
    // any spelling is made at once, its name resolved from what is known, without a look.
    fd = knownToBeAbsent(p.knownNames, name) ? makeUnderResolvedName() : openForAppending(0);
    // Another spelling, or a new file.
    if (fd < 0 && (errno == ENOENT || errno == ENOTDIR)) fd = makeUnderResolvedName();
    if (fd < 0) throw channelOpenFailure(errno, mode, path);
  }
  struct stat st;
  std::string refusal;
  if (fstat(fd, &st) != 0)
    refusal = messageForErrno(errno);
  else
    refusal = channelFileRefusal(st, mode);
  if (refusal.empty() && (mode == FileMode::appending || p.gatheredBytes > 0)) {
    // What this program gathered for the file goes to it before it is read, or before it
    // is appended to under another name; its end has moved, so it is looked at again.
    bool moved;
    try {
      moved = mode == FileMode::reading ? writeGatheredFor(p, st.st_dev, st.st_ino)
                                        : letGoKeptUnderOtherNames(p, st.st_dev, st.st_ino);
    } catch (const Failure&) {
      close(fd);
      throw;
    }
    if (moved && fstat(fd, &st) != 0) refusal = messageForErrno(errno);
  }
  if (refusal.empty() && mode == FileMode::appending &&
      openOnAnotherChannel(p, st.st_dev, st.st_ino))
    refusal = "File already open";
  long long truncateAt = -1;
  if (refusal.empty() && mode == FileMode::appending && readable && S_ISREG(st.st_mode)) {
    try {
      truncateAt = firstCtrlZNearEnd(fd, st.st_size);
    } catch (const Failure& failure) {
      refusal = failure.message;
    }
  }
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
  f.gathered.clear();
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
    bool blanks = skipBlanks(p, f);
    int c = peekByte(p, f);
    if (c == noData && blanks) return std::string();
    if (c == noData) fail("Input past end of file");
    return c == '"' ? readQuoted(p, f) : readUnquoted(p, f);
  });
}

namespace {

std::string readRestOfLine(Program& p, int channel) {
  TextFile& f = channelFor(p, channel, FileMode::reading);
  if (peekByte(p, f) == noData) fail("Input past end of file");
  std::string line;
  for (;;) {
    int c = peekByte(p, f);
    if (c == noData) break;
    if (c == '\r' || c == '\n') {
      consumeLineEnd(p, f);
      break;
    }
    if (c == 0) {
      ++f.position;
      continue;
    }
    takeRun(f, line, endsRun);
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
             [&] { writeAll(p, channelFor(p, channel, FileMode::appending), text, "\r\n"); });
}

void writeText(Program& p, int channel, std::string_view text) {
  checkBreak(p);
  writeTextUnchecked(p, channel, text);
}

void writeTextUnchecked(Program& p, int channel, std::string_view text) {
  namingFile(channelName(p, channel),
             [&] { writeAll(p, channelFor(p, channel, FileMode::appending), text, ""); });
}

bool atEnd(Program& p, int channel) {
  checkBreak(p);
  return namingFile(channelName(p, channel), [&] {
    return peekByte(p, channelFor(p, channel, FileMode::reading)) == noData;
  });
}

// Closing never checks for Ctrl-Break: the failure report and the break itself close
// every channel on their way out.
void closeFile(Program& p, int channel) {
  if (channel < 1 || channel > channelCount) return;
  TextFile& f = p.channels[channel];
  if (f.mode == FileMode::closed) return;
  TextFile closing = std::move(f);
  f = TextFile{};
  f.buffer = std::move(closing.buffer);  // its room serves the next file on the channel
  f.buffer.clear();
  // A Ctrl-Z not yet cut (nothing written) is looked for again at the next opening.
  if (closing.mode == FileMode::appending && closing.truncateAt < 0)
    keepFile(p, closing);
  else
    close(closing.fd);  // nothing was written through it: there is nothing to lose
}

namespace {

// While a failure or a break is being handled, closing on the way out reports nothing of
// its own: the keeper is told about the first thing that went wrong.
void failUnlessHandling(const Failure& failure) {
  if (!std::current_exception()) throw failure;
}

}  // namespace

void closeAll(Program& p) {
  std::optional<Failure> first;
  for (int channel = 1; channel <= channelCount; ++channel)
    keepingFirstFailure(first, [&] { closeFile(p, channel); });
  keepingFirstFailure(first, [&] { closeKeptFiles(p); });
  if (first) failUnlessHandling(*first);
}

void closeKeptFiles(Program& p) {
  std::optional<Failure> first;
  keepingFirstFailure(first, [&] { writeAllGathered(p, false); });
  for (const auto& kept : p.keptFiles)
    keepingFirstFailure(first, [&] { closeWritten(kept.second.fd, kept.first); });
  p.keptFiles.clear();
  if (first) failUnlessHandling(*first);
}

void syncFile(Program& p, std::string_view name) {
  namingFile(name, [&] {
    if (name.empty()) return;
    std::string path(name);
    std::replace(path.begin(), path.end(), '\\', '/');
    int flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW;
    int fd = tryOpen(path, flags);
    if (fd < 0 && (errno == ENOENT || errno == ENOTDIR)) {
      path = resolveDosPath(name);
      fd = tryOpen(path, flags);
    }
    if (fd < 0 && errno == ENOENT) return;  // never written: nothing to keep
    if (fd < 0) throw channelOpenFailure(errno, FileMode::appending, path);
    struct stat st;
    int error = fstat(fd, &st) != 0 ? errno : 0;
    if (error == 0 && !S_ISREG(st.st_mode)) {
      close(fd);
      fail(notRegularFile);
    }
    if (error == 0) {
      try {
        writeGatheredFor(p, st.st_dev, st.st_ino);
      } catch (const Failure&) {
        close(fd);
        throw;
      }
    }
    if (error == 0 && fsync(fd) != 0) error = errno;
    if (close(fd) != 0 && errno != EINTR && error == 0) error = errno;
    if (error != 0) throw failureForErrno(error);
    // A file made during the run is only there for good once its folder's entry is too.
    int folderFd = tryOpen(folderOf(path), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd < 0) throw failureForErrno(errno);
    error = fsync(folderFd) != 0 && errno != EINVAL ? errno : 0;
    close(folderFd);
    if (error != 0) throw failureForErrno(error);
  });
}
