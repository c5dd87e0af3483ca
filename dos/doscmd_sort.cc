// SORT: the lines of its input in ascending order, letter case ignored.
//
// An input larger than the run bound is sorted a run at a time: each run is sorted in
// memory and written to a temporary file in the current folder, and the runs are then
// merged. The order is the same either way: stable (equal keys keep the order they came
// in, across runs too, since an earlier run wins a tie) and case-blind. The run files are
// removed on every way out: the end of the sort, a failure, and a signal that ends us.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <queue>
#include <string_view>

#include "base/errno_messages.h"
#include "base/posix_io.h"
#include "base/text_rules.h"
#include "base/work_file_names.h"
#include "dos/doscmd.h"

namespace {

// A run read from a file is held about three times while it is sorted (what was read, the
// run, its sorted lines), so 16 MiB runs keep the sort of any input within about 64 MB.
constexpr std::size_t defaultRunBytes = 16u << 20;
constexpr std::size_t pieceBytes = 65536;
constexpr std::size_t maxRuns = 64;  // merged into one when there are more

// The bound of one run; DOSCMD_SORT_RUN_BYTES sets a smaller one (tests use a few bytes).
std::size_t runBytes() {
  const char* set = std::getenv("DOSCMD_SORT_RUN_BYTES");
  if (set && *set) {
    char* end = nullptr;
    unsigned long long value = std::strtoull(set, &end, 10);
    if (end && *end == '\0' && value > 0)
      return static_cast<std::size_t>(std::min<unsigned long long>(value, defaultRunBytes));
  }
  return defaultRunBytes;
}

// A byte with a to z as A to Z (the text rules' upper case), in line for the comparison
// at the heart of the sort.
inline unsigned char foldedByte(char c) {
  auto byte = static_cast<unsigned char>(c);
  return byte >= 'a' && byte <= 'z' ? static_cast<unsigned char>(byte - 'a' + 'A') : byte;
}

// The key is the line from the sort column on, a to z compared as A to Z.
bool keyBefore(std::string_view a, std::string_view b, std::size_t column) {
  std::size_t lengthA = a.size() > column ? a.size() - column : 0;
  std::size_t lengthB = b.size() > column ? b.size() - column : 0;
  const char* x = a.data() + (lengthA ? column : 0);
  const char* y = b.data() + (lengthB ? column : 0);
  std::size_t common = std::min(lengthA, lengthB);
  // Equal bytes are equal keys: only where they differ is the case folded.
  for (std::size_t i = 0; i < common; ++i) {
    if (x[i] == y[i]) continue;
    unsigned char p = foldedByte(x[i]), q = foldedByte(y[i]);
    if (p != q) return p < q;
  }
  return lengthA < lengthB;
}

struct Order {
  std::size_t column = 0;
  bool reverse = false;
  bool before(std::string_view a, std::string_view b) const {
    return reverse ? keyBefore(b, a, column) : keyBefore(a, b, column);
  }
};

// A line without its line end (LF, and a CR before it).
std::string_view withoutLineEnd(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

// A run's lines in sorted order. The lines stay where they are in the text; only their
// places are sorted, 8 bytes a line, so that a run sorts in little more memory than it takes.
struct SortedRun {
  struct Line {
    std::uint32_t start, length;  // without the line end
  };
  std::string_view text;
  std::vector<Line> lines;
  std::string_view line(const Line& at) const { return text.substr(at.start, at.length); }
};

// False when the text is too large for the places of its lines (a single line of 4 GB).
bool sortRun(std::string_view text, const Order& order, SortedRun& run) {
  if (text.size() >= UINT32_MAX) return false;
  run.text = text;
  run.lines.clear();
  run.lines.reserve(static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1);
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    std::size_t length = withoutLineEnd(text.substr(at, end - at)).size();
    run.lines.push_back(
        SortedRun::Line{static_cast<std::uint32_t>(at), static_cast<std::uint32_t>(length)});
    at = end + 1;
  }
  // Stable, so lines with equal keys keep the order they came in.
  std::stable_sort(run.lines.begin(), run.lines.end(),
                   [&](const SortedRun::Line& a, const SortedRun::Line& b) {
                     return order.before(run.line(a), run.line(b));
                   });
  return true;
}

// Where the input comes from, a run's worth of whole lines at a time. A text file ends at
// its end-of-file mark.
struct Source {
  int fd = -1;             // reading a descriptor, or
  std::string_view bytes;  // the bytes already read
  std::string buffer;      // read from the descriptor, not yet handed out
  std::string run;         // the run handed out last, from the descriptor
  bool ended = false;
  int error = 0;
};

// The next run: whole lines up to the bound (a longer line is a run of its own), or the rest.
// Empty when the input is done.
std::string_view nextRun(Source& source, std::size_t bound) {
  if (source.fd < 0) {
    std::string_view rest = source.bytes;
    std::size_t cut = rest.size();
    if (rest.size() > bound) {
      std::size_t end = rest.rfind('\n', bound - 1);
      if (end == std::string_view::npos) end = rest.find('\n', bound);
      cut = end == std::string_view::npos ? rest.size() : end + 1;
    }
    source.bytes.remove_prefix(cut);
    return rest.substr(0, cut);
  }
  std::string& buffer = source.buffer;
  auto readPiece = [&] {
    std::size_t had = buffer.size();
    buffer.resize(had + std::max<std::size_t>(pieceBytes, std::min(bound, defaultRunBytes) / 8));
    ssize_t got =
        retryInterrupted([&] { return read(source.fd, buffer.data() + had, buffer.size() - had); });
    if (got < 0) {
      source.error = errno;
      got = 0;
    }
    buffer.resize(had + static_cast<std::size_t>(got));
    if (std::size_t mark = buffer.find('\x1a', had); mark != std::string::npos) {
      buffer.resize(mark);
      source.ended = true;
    }
    if (got == 0) source.ended = true;
  };
  while (!source.ended && buffer.size() < bound) readPiece();
  // A run ends at a line end: a buffer filled up to the bound may end inside a line, and a
  // line longer than the bound may go on beyond what was read, so reading goes on until the
  // line has ended or the input has.
  std::size_t cut = 0;
  for (;;) {
    cut = buffer.size();
    if (buffer.size() < bound || (source.ended && buffer.size() == bound)) break;
    std::size_t end = buffer.rfind('\n', bound - 1);
    if (end == std::string::npos) end = buffer.find('\n', bound);
    if (end == std::string::npos && !source.ended) {
      readPiece();
      continue;
    }
    cut = end == std::string::npos ? buffer.size() : end + 1;
    break;
  }
  source.run.assign(buffer, 0, cut);
  buffer.erase(0, cut);
  return source.run;
}

bool sourceDone(const Source& source) {
  return source.fd < 0 ? source.bytes.empty() : source.ended && source.buffer.empty();
}

// The run files, named here so that a signal handler can remove them: fixed storage, since
// a handler may not allocate.
char runNames[maxRuns + 1][32];  // one more for the run that merges the others
volatile sig_atomic_t runCount = 0;
struct sigaction previousActions[4];
const int endingSignals[4] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// Removes the run files; the index of the first that stayed (an unlink that failed), or -1.
// The caller reports it: a run left behind is megabytes nobody else removes at once.
int removeRuns(int* error = nullptr) {
  int stayed = -1;
  for (sig_atomic_t i = 0; i < runCount; ++i) {
    if (unlink(runNames[i]) == 0 || errno == ENOENT || stayed >= 0) continue;
    stayed = static_cast<int>(i);
    if (error) *error = errno;
  }
  runCount = 0;
  return stayed;
}

// A signal that would end us removes the runs first, then ends us as it would have.
void removeRunsAndEnd(int signalNumber) {
  removeRuns();
  signal(signalNumber, SIG_DFL);
  raise(signalNumber);
}

// Holds the signal handlers and the run files for the length of one sort.
struct RunFiles {
  RunFiles() {
    struct sigaction action {};
    action.sa_handler = removeRunsAndEnd;
    sigemptyset(&action.sa_mask);
    for (int i = 0; i < 4; ++i) {
      sigaction(endingSignals[i], nullptr, &previousActions[i]);
      // A signal ignored before stays ignored.
      if (previousActions[i].sa_handler != SIG_IGN) sigaction(endingSignals[i], &action, nullptr);
    }
  }
  ~RunFiles() {
    removeRuns();
    for (int i = 0; i < 4; ++i) sigaction(endingSignals[i], &previousActions[i], nullptr);
  }
  RunFiles(const RunFiles&) = delete;
  RunFiles& operator=(const RunFiles&) = delete;
};

// Writes one sorted run to a new temporary file; 0, or the errno of what failed.
// Signals wait while the run files are made or let go and noted, so that none is left
// behind by a signal in between.
struct SignalsHeld {
  sigset_t before;
  SignalsHeld() {
    sigset_t all;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, &before);
  }
  ~SignalsHeld() { sigprocmask(SIG_SETMASK, &before, nullptr); }
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;
};

// A new run file, noted in the next slot; its descriptor, or -1 with errno set.
int newRunFile() {
  SignalsHeld held;
  char* name = runNames[runCount];
  std::strcpy(name, sortRunPrefix);
  std::strcat(name, "XXXXXX");
  int fd = mkstemp(name);
  if (fd >= 0) runCount = runCount + 1;
  return fd;
}

int writeRun(const SortedRun& run) {
  int fd = newRunFile();
  if (fd < 0) return errno;
  int error = 0;
  std::string piece;
  for (const SortedRun::Line& line : run.lines) {
    piece.append(run.line(line));
    piece += "\r\n";
    if (piece.size() >= pieceBytes) {
      if ((error = writeWhole(fd, piece)) != 0) break;
      piece.clear();
    }
  }
  if (error == 0) error = writeWhole(fd, piece);
  if (close(fd) != 0 && error == 0) error = errno;
  return error;
}

// One run read back a line at a time.
struct RunReader {
  int fd = -1;
  std::string buffer;
  std::size_t at = 0;
  bool ended = false;
  std::string_view line;  // the current line, valid until the next advance
};

// The next line of a run; false at its end. A failed read is an errno in error.
bool advance(RunReader& run, int& error) {
  for (;;) {
    std::size_t end = run.buffer.find('\n', run.at);
    if (end != std::string::npos) {
      run.line = withoutLineEnd(std::string_view(run.buffer).substr(run.at, end - run.at));
      run.at = end + 1;
      return true;
    }
    if (run.ended) return false;  // every run line ends with CR LF
    run.buffer.erase(0, run.at);
    run.at = 0;
    std::size_t had = run.buffer.size();
    run.buffer.resize(had + pieceBytes * 4);
    ssize_t got = retryInterrupted(
        [&] { return read(run.fd, run.buffer.data() + had, run.buffer.size() - had); });
    if (got < 0) {
      error = errno;
      got = 0;
    }
    run.buffer.resize(had + static_cast<std::size_t>(got));
    if (got == 0) run.ended = true;
  }
}

void writeLines(Output& out, const SortedRun& run) {
  std::string piece;
  for (const SortedRun::Line& line : run.lines) {
    piece.append(run.line(line));
    piece += "\r\n";
    if (piece.size() >= pieceBytes) {
      writeOutput(out, piece);
      piece.clear();
    }
  }
  writeOutput(out, piece);
}

// Merges the first count runs into the output; 0, or the errno of a read that failed.
int mergeRuns(Output& out, const Order& order, std::size_t count) {
  std::vector<RunReader> runs(count);
  int error = 0;
  for (std::size_t i = 0; i < runs.size(); ++i) {
    runs[i].fd = open(runNames[i], O_RDONLY | O_CLOEXEC);
    if (runs[i].fd < 0) error = errno;
  }
  // The heap's top is the line that goes next: the smallest key, the earliest run on a tie.
  auto later = [&](std::size_t a, std::size_t b) {
    if (order.before(runs[b].line, runs[a].line)) return true;
    if (order.before(runs[a].line, runs[b].line)) return false;
    return a > b;
  };
  std::priority_queue<std::size_t, std::vector<std::size_t>, decltype(later)> next(later);
  for (std::size_t i = 0; error == 0 && i < runs.size(); ++i)
    if (advance(runs[i], error)) next.push(i);
  std::string piece;
  // Once the output refuses a write, nothing more can go there: the merge stops.
  while (error == 0 && out.error == 0 && !next.empty()) {
    std::size_t i = next.top();
    next.pop();
    piece.append(runs[i].line);
    piece += "\r\n";
    if (piece.size() >= pieceBytes) {
      writeOutput(out, piece);
      piece.clear();
    }
    if (advance(runs[i], error)) next.push(i);
  }
  if (error == 0) writeOutput(out, piece);
  for (RunReader& run : runs)
    if (run.fd >= 0) close(run.fd);
  return error;
}

// With every slot taken, the runs so far are merged into one, which takes the first place:
// it holds the earliest lines, so it still wins a tie. 0, or the errno of what failed.
int mergeIntoOneRun(const Order& order) {
  int fd = newRunFile();
  if (fd < 0) return errno;
  Output merged{fd, nullptr, {}, 0};
  sig_atomic_t merging = runCount - 1;  // the runs before the new one
  int error = mergeRuns(merged, order, static_cast<std::size_t>(merging));
  if (close(fd) != 0 && merged.error == 0) merged.error = errno;
  if (error == 0) error = merged.error;
  if (error != 0) return error;
  SignalsHeld held;
  for (sig_atomic_t i = 0; i < merging; ++i)
    if (unlink(runNames[i]) != 0 && errno != ENOENT && error == 0) error = errno;
  std::memmove(runNames[0], runNames[merging], sizeof runNames[0]);
  runCount = 1;
  return error;
}

}  // namespace

// Options: /R reverses the order, /+N sorts on the text from column N on.
void runSort(Doscmd& d, const std::vector<std::string>& arguments, Input& in, Output& out) {
  Order order;
  for (const std::string& argument : arguments) {
    if (argument == "/R" || argument == "/r") {
      order.reverse = true;
    } else if (argument.size() > 2 && argument[0] == '/' && argument[1] == '+' &&
               argument.find_first_not_of("0123456789", 2) == std::string::npos) {
      long n = atol(argument.c_str() + 2);
      order.column = n > 1 ? static_cast<size_t>(n - 1) : 0;
    } else {
      return refuseCommand(d, out, "Invalid parameter");
    }
  }
  Source source;
  if (in.from == Input::From::file) {
    source.fd = in.fd;
  } else if (in.from == Input::From::standardInput) {
    source.fd = 0;
  } else {
    source.bytes = in.bytes;
    if (std::size_t mark = source.bytes.find('\x1a'); mark != std::string_view::npos)
      source.bytes = source.bytes.substr(0, mark);
  }
  const std::size_t bound = runBytes();
  std::string_view first = nextRun(source, bound);
  if (source.error != 0) return failCommand(d, out, messageForErrno(source.error), in.name);
  if (sourceDone(source)) {
    // All of it fits in one run: sorted in memory, no file written.
    SortedRun run;
    if (!sortRun(first, order, run)) return failCommand(d, out, "Out of memory");
    writeLines(out, run);
    return;
  }
  RunFiles files;
  SortedRun sorted;
  for (std::string_view run = first; !run.empty(); run = nextRun(source, bound)) {
    if (runCount == static_cast<sig_atomic_t>(maxRuns)) {
      if (int error = mergeIntoOneRun(order); error != 0)
        return failCommand(d, out, messageForErrno(error));
    }
    if (!sortRun(run, order, sorted)) return failCommand(d, out, "Out of memory");
    if (int error = writeRun(sorted); error != 0)
      return failCommand(d, out, messageForErrno(error));
    if (source.error != 0) return failCommand(d, out, messageForErrno(source.error));
  }
  if (source.error != 0) return failCommand(d, out, messageForErrno(source.error));
  // What was read is let go before the merge: only the runs' buffers are held from here.
  in.bytes.clear();
  in.bytes.shrink_to_fit();
  if (int error = mergeRuns(out, order, static_cast<std::size_t>(runCount)); error != 0)
    return failCommand(d, out, messageForErrno(error));
  SignalsHeld held;
  char stayedName[sizeof runNames[0]];
  int error = 0;
  int stayed = removeRuns(&error);
  if (stayed >= 0) {
    std::memcpy(stayedName, runNames[stayed], sizeof stayedName);
    return failCommand(d, out, messageForErrno(error), stayedName);
  }
}
