// Benchmark helper for the update: makes a large library, and drives one whole update of
// qexupdate in a pseudo-terminal, typing the answers when their prompts show and timing
// each step of the update by what the screen shows and which work files appear.
//
//   update_bench make DIR N [TSV] [--folders-per-disk K] [--disks D] [--first-letter L]
//       a library of N catalogue entries and N files, named after the real library TSV
//       when given. N "all" takes N = the rows of the disks used. By default the files
//       lie in 20 shared folders; --folders-per-disk K gives every disk K folders of its
//       own (its files dealt round in turn); --disks D uses only the first D disks;
//       --first-letter L begins every name with the letter L.
//   update_bench run DIR QEXUPDATE INDEX MEMORY EXTRA [--count-syscalls[=NAME,...]]
//                    [--memory DOSCMD]
//       one update (INDEX/MEMORY "1" or "2", EXTRA "y" or "n") in DIR. Prints
//         seconds  capture filter sort build merge names build2 search cleanup total whole
//       where total runs from the start of the listing to the end of the extra-file
//       search (cleanup not included), and whole from the start of qexupdate to its exit
//       (the dialogue, the cleanup and the way out included: what a keeper waits for).
//       --count-syscalls adds a "syscalls" line of the same columns, counted by the kernel for
//       qexupdate and every command it starts, and one "syscalls:NAME" line for each NAME given.
//       --memory runs every command through this program, which measures the peak resident size of
//       each, and adds
//         maxrss-kb  QEXUPDATE DOSCMD TREE
//         largest-command  COMMAND LINE
//       (qexupdate's own peak, the largest command's peak, the largest of the whole tree,
//       and the command line that took the most).
//   update_bench files DIR COUNT BYTES
//       the file system's own part of COUNT bucket files: makes COUNT files of BYTES bytes
//       in DIR (an open that creates, one write, a close each), reads each back (open, read,
//       close) and deletes them; prints "seconds S" for all of it. What index 2 costs over
//       index 1 cannot be less than this for the files it makes more.
#include <fcntl.h>
#include <linux/perf_event.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace {

struct Row {
  std::string disk, title, name, date;
  long size = 0;
};

std::vector<Row> readRealLibrary(const std::string& path) {
  std::ifstream in(path);
  std::vector<Row> rows;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#' || line.rfind("disk\t", 0) == 0) continue;
    std::stringstream fields(line);
    Row row;
    std::string size;
    std::getline(fields, row.disk, '\t');
    std::getline(fields, row.title, '\t');
    std::getline(fields, row.name, '\t');
    std::getline(fields, size, '\t');
    std::getline(fields, row.date, '\t');
    row.size = std::atol(size.c_str());
    rows.push_back(row);
  }
  return rows;
}

std::string upperCased(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

// Splits an 8.3 name ("README." has an empty extension) into base and extension.
void splitName(const std::string& name, std::string& base, std::string& extension) {
  std::size_t dot = name.rfind('.');
  base = dot == std::string::npos ? name : name.substr(0, dot);
  extension = dot == std::string::npos ? "" : name.substr(dot + 1);
}

// The names the library holds, upper-cased (DOS names ignore case), and for every
// family of candidates the first count not yet tried.
struct NameBook {
  std::unordered_set<std::string> used;
  std::unordered_map<std::string, long> nextCount;
};

// Candidate number COUNT of a family: the first five characters of the base and a
// three-digit count, then four characters, a letter and the count, then three characters,
// two letters and the count, then two characters and three letters. Every candidate keeps
// the real extension and is a valid 8.3 name. The first 27,000 are the names earlier
// versions of this generator made, so libraries of earlier sizes come out the same.
std::string candidateName(const std::string& base, const std::string& extension, long count) {
  char digits[8];
  std::snprintf(digits, sizeof digits, "%03ld", count % 1000);
  std::string prefix;
  if (count < 1000) {
    prefix = base.substr(0, 5);
  } else if (count < 27000) {
    prefix = base.substr(0, 4) + char('A' + (count / 1000) % 26);
  } else {
    long group = count / 1000 - 27;  // letters counted from here on
    int letters = group < 26 * 26 ? 2 : 3;
    if (letters == 3) group -= 26 * 26;
    std::string tail(letters, 'A');
    for (int i = letters - 1; i >= 0; --i, group /= 26) tail[i] = char('A' + group % 26);
    prefix = base.substr(0, 5 - letters) + tail;
  }
  return prefix + digits + "." + extension;
}

// A name the library does not hold yet: the real name, or the first free candidate of
// its family. Each family remembers how far it got: every candidate before that is taken
// for good, so no candidate is tried twice and the whole library costs time linear in its
// size (a search from the first candidate every time took quadratic time, hours for a
// million names that share a few families such as GO.BAT).
std::string freshName(const std::string& real, NameBook& book) {
  if (book.used.insert(upperCased(real)).second) return real;
  std::string base, extension;
  splitName(real, base, extension);
  long& count = book.nextCount[base.substr(0, 5) + '.' + extension];
  for (; count < 27000 + 26L * 26 * 1000 + 26L * 26 * 26 * 1000; ++count) {
    std::string candidate = candidateName(base, extension, count);
    if (book.used.insert(upperCased(candidate)).second) {
      ++count;
      return candidate;
    }
  }
  std::cerr << "no free name left for " << real << "\n";
  std::exit(1);
}

std::string dateText(const std::string& date) {  // m-dd-yy to mm-dd-yy
  return date.size() == 7 ? "0" + date : date;
}

// Without the real library at hand, made-up disks of 8.3 names.
std::vector<Row> madeUpLibrary() {
  std::vector<Row> rows;
  const char* extensions[] = {"ZIP", "EXE", "COM", "TXT", "DOC", "ARC", "DAT", ""};
  for (int i = 0; i < 50000; ++i) {
    Row row;
    char text[32];
    std::snprintf(text, sizeof text, "%04d", i / 14 + 1);
    row.disk = text;
    row.title = "MADE-UP DISK " + row.disk;
    std::snprintf(text, sizeof text, "%c%c%05d.%s", 'A' + i % 26, 'A' + (i / 26) % 26, i,
                  extensions[i % 8]);
    row.name = text;
    row.size = 100 + (i * 7919L) % 400000;
    row.date = "1-15-91";
    rows.push_back(row);
  }
  return rows;
}

struct LibraryShape {
  long entries = 0;        // 0: as many as the disks used have rows
  int foldersPerDisk = 0;  // 0: twenty folders shared by all disks
  long disks = 0;          // 0: every disk
  char firstLetter = 0;    // else every name starts with this letter (one bucket at index 1)
};

// Where each file goes, and the directory list naming every folder in order.
struct Folders {
  std::string root, list;
  int created = 0;
  std::map<std::string, long> filesOfDisk;  // how many files each disk has been dealt
};

std::string folderOf(const LibraryShape& shape, Folders& folders, const Row& row) {
  if (shape.foldersPerDisk == 0) {
    char area[32];
    std::snprintf(area, sizeof area, "disks/D%02ld", 1 + std::atol(row.disk.c_str()) % 20);
    return area;
  }
  auto [dealt, first] = folders.filesOfDisk.try_emplace(row.disk, 0);
  auto name = [&](int k) {
    std::string folder = "disks/D" + row.disk;
    if (shape.foldersPerDisk > 1) folder += char('A' + k);
    return folder;
  };
  // A disk's folders are all made when it first shows, so the directory list keeps disk
  // order and every disk has the same number of folders, however few files it holds.
  if (first) {
    for (int k = 0; k < shape.foldersPerDisk; ++k) {
      mkdir((folders.root + "/" + name(k)).c_str(), 0755);
      folders.list += name(k) + "\r\n";
      ++folders.created;
    }
  }
  return name(static_cast<int>(dealt->second++ % shape.foldersPerDisk));
}

int makeLibrary(const std::string& directory, const LibraryShape& wanted,
                const std::string& realLibrary) {
  std::vector<Row> rows = realLibrary.empty() ? std::vector<Row>() : readRealLibrary(realLibrary);
  if (rows.empty()) rows = madeUpLibrary();
  if (wanted.disks > 0) {
    // The rows are in disk order: keep those of the first D disks.
    std::size_t kept = 0;
    long disks = 0;
    std::string last;
    for (; kept < rows.size(); ++kept) {
      if (rows[kept].disk != last && ++disks > wanted.disks) break;
      last = rows[kept].disk;
    }
    rows.resize(kept);
  }
  LibraryShape shape = wanted;
  if (shape.entries == 0) shape.entries = static_cast<long>(rows.size());

  mkdir(directory.c_str(), 0755);
  mkdir((directory + "/disks").c_str(), 0755);
  Folders folders;
  folders.root = directory;
  if (shape.foldersPerDisk == 0) {
    for (int area = 1; area <= 20; ++area) {
      char name[32];
      std::snprintf(name, sizeof name, "disks/D%02d", area);
      mkdir((directory + "/" + name).c_str(), 0755);
      folders.list += std::string(name) + "\r\n";
      ++folders.created;
    }
  }

  // One row in ten is on disk only, one in ten in the catalogue only.
  long total = shape.entries * 10 / 9;
  NameBook book;
  std::string master, lastDisk;
  long files = 0, catalogued = 0, lines = 0;
  for (long i = 0; i < total; ++i) {
    const Row& row = rows[i % rows.size()];
    std::string diskKey = row.disk + "/" + std::to_string(i / rows.size());
    if (diskKey != lastDisk) {
      master += "  Disk " + row.disk + ": " + row.title + ".\r\n";
      ++lines;
      lastDisk = diskKey;
    }
    std::string real = row.name;
    if (shape.firstLetter != 0 && !real.empty()) real[0] = shape.firstLetter;
    std::string name = freshName(real, book);
    std::string folder = folderOf(shape, folders, row);
    bool onDisk = i % 10 != 7, inCatalogue = i % 10 != 3;
    if (onDisk) {
      std::string path = directory + "/" + folder + "/" + name;
      int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (fd < 0 || ftruncate(fd, row.size) != 0) {
        std::perror(path.c_str());
        return 1;
      }
      close(fd);
      ++files;
    }
    if (inCatalogue) {
      // One entry in five has an old size that the update corrects.
      long size = i % 5 == 0 ? row.size / 2 + 1 : row.size;
      char line[256];
      std::string description = row.title.substr(0, 40);
      std::snprintf(line, sizeof line, "%-13s%8ld  %-8s  %-43sUPL", name.c_str(), size,
                    dateText(row.date).c_str(), description.c_str());
      master += std::string(line) + "\r\n";
      ++catalogued;
      ++lines;
    }
  }
  std::ofstream(directory + "/DIRLIST", std::ios::binary) << folders.list;
  std::ofstream(directory + "/MASTER.DIR", std::ios::binary) << master;
  std::cout << catalogued << " catalogue entries, " << lines << " catalogue lines, " << files
            << " files in " << folders.created << " folders\n";
  return 0;
}

double seconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// What the terminal was sent, without escape sequences and blanks, so that a prompt is
// found however the renderer moved the cursor between its words.
void appendVisible(std::string& visible, const char* bytes, std::size_t count, int& state) {
  for (std::size_t i = 0; i < count; ++i) {
    unsigned char c = bytes[i];
    if (state == 1) {  // after ESC
      state = c == '[' ? 2 : 0;
      continue;
    }
    if (state == 2) {  // inside a control sequence, up to its final byte
      if (c >= 0x40 && c <= 0x7e) state = 0;
      continue;
    }
    if (c == 0x1b) {
      state = 1;
      continue;
    }
    if (c > ' ' && c < 0x7f) visible += static_cast<char>(c);
  }
}

// Kernel counters of system calls made by the update and every process it starts:
// the total, then one per named call. They form one group, read in one go, so that the
// counts of one moment add up.
struct SyscallCounters {
  std::vector<std::string> names;  // "" for the total
  std::vector<int> fds;
  bool grouped = false;
};

std::optional<long> tracepointId(const std::string& event) {
  for (const char* root : {"/sys/kernel/tracing/events/", "/sys/kernel/debug/tracing/events/"}) {
    std::ifstream in(root + event + "/id");
    long id = 0;
    if (in >> id) return id;
  }
  return std::nullopt;
}

// Counters on a process that has not started the program yet; they count from its exec on,
// and its children's calls are added in as they run.
bool openCounters(SyscallCounters& counters, pid_t child) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    // A kernel that cannot read an inherited group gets separate counters.
    counters.grouped = attempt == 0;
    for (int fd : counters.fds) close(fd);
    counters.fds.clear();
    bool opened = true;
    for (const std::string& name : counters.names) {
      std::optional<long> id =
          tracepointId(name.empty() ? "raw_syscalls/sys_enter" : "syscalls/sys_enter_" + name);
      if (!id) {
        std::cerr << "no kernel tracepoint for system call \"" << (name.empty() ? "*" : name)
                  << "\" (is tracefs mounted?)\n";
        return false;
      }
      bool leader = counters.fds.empty() || !counters.grouped;
      perf_event_attr attr{};
      attr.size = sizeof attr;
      attr.type = PERF_TYPE_TRACEPOINT;
      attr.config = static_cast<std::uint64_t>(*id);
      attr.disabled = leader;
      attr.enable_on_exec = leader;
      attr.inherit = 1;
      if (counters.grouped) attr.read_format = PERF_FORMAT_GROUP;
      long fd = syscall(SYS_perf_event_open, &attr, child, -1, leader ? -1 : counters.fds.front(),
                        PERF_FLAG_FD_CLOEXEC);
      if (fd < 0) {
        if (!counters.grouped) std::perror("perf_event_open");
        opened = false;
        break;
      }
      counters.fds.push_back(static_cast<int>(fd));
    }
    if (opened) return true;
  }
  return false;
}

std::vector<std::uint64_t> readCounters(const SyscallCounters& counters) {
  std::vector<std::uint64_t> values(counters.fds.size(), 0);
  if (counters.grouped) {
    std::vector<std::uint64_t> group(values.size() + 1, 0);  // the count, then the values
    ssize_t wanted = static_cast<ssize_t>(group.size() * sizeof(std::uint64_t));
    // A group read fails (ECHILD) while one of the processes counted is exiting: try again.
    for (int attempt = 0; attempt < 1000; ++attempt)
      if (read(counters.fds.front(), group.data(), static_cast<std::size_t>(wanted)) == wanted) {
        std::copy(group.begin() + 1, group.end(), values.begin());
        return values;
      }
    std::perror("reading the system call counters");
    return values;
  }
  for (std::size_t i = 0; i < values.size(); ++i)
    if (read(counters.fds[i], &values[i], sizeof values[i]) != sizeof values[i]) values[i] = 0;
  return values;
}

// What happened during the run, in order: a prompt answered, a caption shown, a work file
// created, renamed into place or deleted in the library's directory.
enum class Happening { answered, shown, created, movedTo, deleted };

struct Event {
  Happening what;
  std::string text;  // the prompt, the caption or the file name
  double time = 0;
  std::vector<std::uint64_t> counts;
};

// Names that differ only in a running number count as one kind of file, so that a burst of
// listing pieces or index files is logged once, at its first file.
std::string fileKind(const std::string& name) {
  std::string upper = upperCased(name);
  if (upper.size() > 4 && upper.compare(upper.size() - 4, 4, ".D34") == 0) return "*.D34";
  if (upper.size() >= 9 && upper[0] == 'F' && upper.compare(upper.size() - 8, 8, "TQEX.TMP") == 0)
    return "F*TQEX.TMP";
  return upper;
}

// Each step's start, found as the first of its signs after the start of the step before.
struct Sign {
  Happening what;
  const char* text;
};

int runUpdate(const std::string& directory, const std::string& program, const std::string& index,
              const std::string& memory, const std::string& extra, SyscallCounters& counters,
              const std::string& memoryDoscmd) {
  std::string self(4096, '\0');
  ssize_t selfLength = readlink("/proc/self/exe", self.data(), self.size());
  self.resize(selfLength > 0 ? static_cast<std::size_t>(selfLength) : 0);
  const char* temporary = std::getenv("TMPDIR");
  std::string rssLog = std::string(temporary && *temporary ? temporary : "/tmp") +
                       "/update_bench.rss." + std::to_string(getpid());
  if (!memoryDoscmd.empty()) unlink(rssLog.c_str());

  int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (watch < 0 ||
      inotify_add_watch(watch, directory.c_str(), IN_CREATE | IN_MOVED_TO | IN_DELETE) < 0) {
    std::perror("inotify");
    return 1;
  }
  int gate[2];
  if (pipe2(gate, O_CLOEXEC) != 0) return 1;

  struct winsize size {};
  size.ws_row = 25;
  size.ws_col = 80;
  int masterFd = -1;
  double started = seconds();
  pid_t child = forkpty(&masterFd, nullptr, nullptr, &size);
  if (child < 0) {
    std::perror("forkpty");
    return 1;
  }
  if (child == 0) {
    // Wait until the counters are on this process, so that they see all of the program.
    char go = 0;
    close(gate[1]);
    if (read(gate[0], &go, 1) != 1) _exit(127);
    if (chdir(directory.c_str()) != 0) _exit(127);
    setenv("TERM", "xterm-256color", 1);
    setenv("LANG", "C.UTF-8", 1);
    unsetenv("COMSPEC");
    if (!memoryDoscmd.empty()) {
      setenv("COMSPEC", self.c_str(), 1);
      setenv("QEX_BENCH_DOSCMD", memoryDoscmd.c_str(), 1);
      setenv("QEX_BENCH_RSS_LOG", rssLog.c_str(), 1);
    }
    execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(gate[0]);
  bool counting = !counters.names.empty();
  if (counting && !openCounters(counters, child)) {
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    return 1;
  }
  if (write(gate[1], "g", 1) != 1) return 1;
  close(gate[1]);

  struct Step {
    const char* shows;
    std::string answer;
  };
  const std::vector<Step> steps = {
      {"Enteryourselection?", "1\r"},
      {"[ENTER=master.dir]?", "\r"},
      {"[ENTER=dirlist]?", "\r"},
      {"[ENTER=master.new]?", "\r"},
      {"[ENTER=UPL]?", "\r"},
      {"[ENTER=77]?", "\r"},
      {"(2=fast/1=slow)?", index + "\r"},
      {"(1=512orless/2=over512)?", memory + "\r"},
      {"HitENTERtoContinue...", "\r"},
      {"searchtheharddriveforextrafiles?", extra + "\r"},
      {"Enteryourselection?", "4\r"},
  };
  const std::vector<const char*> captions = {
      "(SearchingDirectories)", "(SortingDirectories)",           "(CreatingIndexfilecalled:",
      "Sortingthroughfilesin",  "SortingthroughfilesonHardDrive", "(SearchingHardDrive)",
      "DELETINGTEMPORARYFILES",
  };
  std::vector<Event> events;
  std::string lastKind;
  auto note = [&](Happening what, const std::string& text) {
    std::string kind =
        std::to_string(static_cast<int>(what)) + ':' +
        (what == Happening::answered || what == Happening::shown ? text : fileKind(text));
    if (kind == lastKind) return;
    lastKind = kind;
    events.push_back(
        {what, text, seconds(), counting ? readCounters(counters) : std::vector<std::uint64_t>()});
  };

  std::string visible;
  int state = 0;
  std::size_t next = 0, searchFrom = 0, captionsFrom = 0;
  long qexupdatePeakKb = 0;
  bool exited = false, overflowed = false;
  int status = 0;
  rusage usage{};
  while (!exited) {
    pollfd waits[2] = {{masterFd, POLLIN, 0}, {watch, POLLIN, 0}};
    poll(waits, 2, 200);
    if (waits[1].revents & POLLIN) {
      alignas(inotify_event) char buffer[65536];
      ssize_t count;
      while ((count = read(watch, buffer, sizeof buffer)) > 0) {
        for (char* at = buffer; at < buffer + count;) {
          auto* event = reinterpret_cast<inotify_event*>(at);
          at += sizeof(inotify_event) + event->len;
          if (event->mask & IN_Q_OVERFLOW) overflowed = true;
          if (event->len == 0) continue;
          note(event->mask & IN_CREATE     ? Happening::created
               : event->mask & IN_MOVED_TO ? Happening::movedTo
                                           : Happening::deleted,
               event->name);
        }
      }
    }
    if (waits[0].revents & (POLLIN | POLLHUP | POLLERR)) {
      char buffer[65536];
      ssize_t count = read(masterFd, buffer, sizeof buffer);
      if (count <= 0) break;
      std::size_t before = visible.size();
      appendVisible(visible, buffer, static_cast<std::size_t>(count), state);
      // A caption may have begun in the bytes read before: look again from a little back.
      std::size_t from = std::max(captionsFrom, before > 40 ? before - 40 : 0);
      std::vector<std::pair<std::size_t, const char*>> found;
      for (const char* caption : captions)
        for (std::size_t at = visible.find(caption, from); at != std::string::npos;
             at = visible.find(caption, at + 1))
          found.emplace_back(at, caption);
      std::sort(found.begin(), found.end());
      for (auto& [at, caption] : found) {
        note(Happening::shown, caption);
        captionsFrom = std::max(captionsFrom, at + std::strlen(caption));
      }
    }
    while (next < steps.size()) {
      std::size_t at = visible.find(steps[next].shows, searchFrom);
      if (at == std::string::npos) break;
      searchFrom = at + std::strlen(steps[next].shows);
      if (next == steps.size() - 1) {
        // The update is over and the program waits at its menu: its peak so far is the
        // update's.
        std::ifstream proc("/proc/" + std::to_string(child) + "/status");
        std::string line;
        while (std::getline(proc, line))
          if (line.rfind("VmHWM:", 0) == 0) qexupdatePeakKb = std::atol(line.c_str() + 6);
      }
      note(Happening::answered, steps[next].shows);
      ssize_t written = write(masterFd, steps[next].answer.data(), steps[next].answer.size());
      (void)written;
      ++next;
    }
    if (wait4(child, &status, WNOHANG, &usage) == child) exited = true;
  }
  close(masterFd);
  close(watch);
  if (!exited) wait4(child, &status, 0, &usage);
  double ended = seconds();
  if (next < steps.size()) {
    std::cerr << "the update stopped before \"" << steps[next].shows << "\"\n";
    return 1;
  }
  if (overflowed) std::cerr << "warning: file events were lost; some step times may be off\n";

  // The signs of each step's start, in the order the steps run. The screen shows a caption
  // at the next refresh after it is drawn (up to 33 ms late, or not at all for a step that
  // draws nothing before its commands run), a work file appears the moment it is made:
  // whichever comes first marks the start. The order of the answers is the dialogue's.
  auto isAnswer = [&](const char* prompt, int nth) {
    return [prompt, nth](const std::vector<Event>& seen, std::size_t i) {
      auto isIt = [&](const Event& e) { return e.what == Happening::answered && e.text == prompt; };
      return isIt(seen[i]) && std::count_if(seen.begin(), seen.begin() + i + 1, isIt) == nth;
    };
  };
  auto isSign = [](std::vector<Sign> signs) {
    return [signs](const std::vector<Event>& seen, std::size_t i) {
      for (const Sign& sign : signs) {
        if (seen[i].what != sign.what) continue;
        std::string text = sign.what == Happening::shown || sign.what == Happening::answered
                               ? seen[i].text
                               : fileKind(seen[i].text);
        if (text == sign.text) return true;
      }
      return false;
    };
  };
  using Test = std::function<bool(const std::vector<Event>&, std::size_t)>;
  const std::vector<Test> marks = {
      isAnswer("(1=512orless/2=over512)?", 1),  // capture (with the leftover cleanup)
      isSign({{Happening::shown, "(SortingDirectories)"}, {Happening::created, "DIRUINFO.TXT"}}),
      isSign({{Happening::movedTo, "DIRUINFO.TMP"}}),  // sort (memory type 2 only)
      isSign({{Happening::shown, "(CreatingIndexfilecalled:"}, {Happening::created, "F*TQEX.TMP"}}),
      isSign({{Happening::shown, "Sortingthroughfilesin"}, {Happening::created, "MASTER.NEW"}}),
      isAnswer("HitENTERtoContinue...", 1),             // end of the merge
      isAnswer("searchtheharddriveforextrafiles?", 1),  // the name list
      isSign({{Happening::shown, "(CreatingIndexfilecalled:"},
              {Happening::created, "F*TQEX.TMP"}}),  // the second index build
      isSign({{Happening::shown, "SortingthroughfilesonHardDrive"}}),
      isSign({{Happening::shown, "DELETINGTEMPORARYFILES"}, {Happening::deleted, "F*TQEX.TMP"}}),
      isAnswer("Enteryourselection?", 2),  // back at the menu
  };
  std::vector<std::optional<std::size_t>> at(marks.size());
  std::size_t from = 0;
  for (std::size_t k = 0; k < marks.size(); ++k)
    for (std::size_t i = from; i < events.size(); ++i)
      if (marks[k](events, i)) {
        at[k] = i;
        from = i;
        break;
      }
  // A step whose sign never showed took no time of its own: it starts where the next does.
  for (std::size_t k = marks.size(); k-- > 0;)
    if (!at[k]) at[k] = k + 1 < marks.size() ? at[k + 1] : events.size() - 1;
  auto mark = [&](std::size_t k) -> const Event& { return events[*at[k]]; };
  // Columns: capture filter sort build merge names build2 search cleanup; total from the
  // capture to the end of the search. Between the merge and the name list the program only
  // waits for two answers, which no step is charged with.
  const std::pair<int, int> spans[] = {{0, 1}, {1, 2}, {2, 3}, {3, 4},  {4, 5},
                                       {6, 7}, {7, 8}, {8, 9}, {9, 10}, {0, 9}};
  std::printf("seconds");
  for (auto [a, b] : spans) std::printf(" %.3f", mark(b).time - mark(a).time);
  std::printf(" %.3f\n", ended - started);
  for (std::size_t c = 0; counting && c < counters.names.size(); ++c) {
    std::printf("%s",
                counters.names[c].empty() ? "syscalls" : ("syscalls:" + counters.names[c]).c_str());
    for (auto [a, b] : spans)
      std::printf(" %llu", static_cast<unsigned long long>(mark(b).counts[c] - mark(a).counts[c]));
    std::printf("\n");
  }
  if (!memoryDoscmd.empty()) {
    long doscmdPeakKb = 0;
    std::string largest;
    std::ifstream in(rssLog);
    for (std::string line; std::getline(in, line);) {
      long kb = std::atol(line.c_str());
      if (kb > doscmdPeakKb) {
        doscmdPeakKb = kb;
        largest = line.substr(line.find('\t') + 1);
      }
    }
    unlink(rssLog.c_str());
    std::printf("maxrss-kb %ld %ld %ld\n", qexupdatePeakKb, doscmdPeakKb, usage.ru_maxrss);
    std::printf("largest-command %s\n", largest.c_str());
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : 1;
}

// Run by qexupdate in place of its command interpreter (COMSPEC) when memory is measured:
// runs the real one with the same arguments, descriptors and environment, notes the peak
// resident size of it and everything it waited for, and ends as it ended.
int runMeasuredCommand(char** argv) {
  const char* doscmd = std::getenv("QEX_BENCH_DOSCMD");
  const char* logPath = std::getenv("QEX_BENCH_RSS_LOG");
  pid_t child = fork();
  if (child < 0) return 127;
  if (child == 0) {
    unsetenv("QEX_BENCH_DOSCMD");
    unsetenv("QEX_BENCH_RSS_LOG");
    argv[0] = const_cast<char*>(doscmd);
    execv(doscmd, argv);
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  while (wait4(child, &status, 0, &usage) < 0)
    if (errno != EINTR) return 127;
  if (logPath) {
    int fd = open(logPath, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd >= 0) {
      std::string line = std::to_string(usage.ru_maxrss) + "\t" + (argv[2] ? argv[2] : "") + "\n";
      ssize_t written = write(fd, line.data(), line.size());
      (void)written;
      close(fd);
    }
  }
  if (WIFSIGNALED(status)) {
    signal(WTERMSIG(status), SIG_DFL);
    raise(WTERMSIG(status));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 127;
}

}  // namespace

namespace {

int timeFiles(const std::string& directory, long count, long bytes) {
  std::string data(static_cast<std::size_t>(bytes), 'x');
  std::vector<char> back(data.size() + 1);
  auto nameOf = [&](long i) { return directory + "/F" + std::to_string(i) + "TQEX.TMP"; };
  auto start = std::chrono::steady_clock::now();
  for (long i = 0; i < count; ++i) {
    int fd = open(nameOf(i).c_str(), O_RDWR | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0 || write(fd, data.data(), data.size()) != static_cast<ssize_t>(data.size())) {
      std::perror(nameOf(i).c_str());
      return 1;
    }
    close(fd);
  }
  for (long i = 0; i < count; ++i) {
    int fd = open(nameOf(i).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || read(fd, back.data(), back.size()) != static_cast<ssize_t>(data.size())) {
      std::perror(nameOf(i).c_str());
      return 1;
    }
    close(fd);
  }
  for (long i = 0; i < count; ++i) unlink(nameOf(i).c_str());
  std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  std::printf("seconds %.4f\n", took.count());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && std::getenv("QEX_BENCH_DOSCMD") &&
      (std::strcmp(argv[1], "/C") == 0 || std::strcmp(argv[1], "/c") == 0))
    return runMeasuredCommand(argv);
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() >= 3 && args[0] == "make") {
    LibraryShape shape;
    std::string realLibrary;
    shape.entries = args[2] == "all" ? 0 : std::atol(args[2].c_str());
    for (std::size_t i = 3; i < args.size(); ++i) {
      if (args[i] == "--folders-per-disk" && i + 1 < args.size())
        shape.foldersPerDisk = std::atoi(args[++i].c_str());
      else if (args[i] == "--disks" && i + 1 < args.size())
        shape.disks = std::atol(args[++i].c_str());
      else if (args[i] == "--first-letter" && i + 1 < args.size() && args[i + 1].size() == 1)
        shape.firstLetter = args[++i][0];
      else if (realLibrary.empty() && args[i].rfind("--", 0) != 0)
        realLibrary = args[i];
      else
        shape.foldersPerDisk = -1;  // refused below
    }
    if ((shape.entries > 0 || args[2] == "all") && shape.foldersPerDisk >= 0 &&
        shape.foldersPerDisk <= 26)
      return makeLibrary(args[1], shape, realLibrary);
  }
  if (args.size() >= 6 && args[0] == "run") {
    SyscallCounters counters;
    std::string memoryDoscmd;
    bool understood = true;
    for (std::size_t i = 6; i < args.size(); ++i) {
      if (args[i] == "--count-syscalls") {
        counters.names = {""};
      } else if (args[i].rfind("--count-syscalls=", 0) == 0) {
        counters.names = {""};
        std::stringstream list(args[i].substr(17));
        for (std::string name; std::getline(list, name, ',');)
          if (!name.empty()) counters.names.push_back(name);
      } else if (args[i] == "--memory" && i + 1 < args.size()) {
        memoryDoscmd = args[++i];
      } else {
        understood = false;
      }
    }
    if (understood)
      return runUpdate(args[1], args[2], args[3], args[4], args[5], counters, memoryDoscmd);
  }
  if (args.size() == 4 && args[0] == "files" && std::atol(args[2].c_str()) >= 0 &&
      std::atol(args[3].c_str()) >= 0)
    return timeFiles(args[1], std::atol(args[2].c_str()), std::atol(args[3].c_str()));
  std::cerr << "usage: update_bench make DIR N|all [TSV] [--folders-per-disk K] [--disks D]"
               " [--first-letter L]\n"
               "       update_bench run DIR QEXUPDATE INDEX MEMORY EXTRA"
               " [--count-syscalls[=NAME,...]] [--memory DOSCMD]\n"
               "       update_bench files DIR COUNT BYTES\n";
  return 2;
}
