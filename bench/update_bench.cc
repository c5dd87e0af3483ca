// Benchmark helper for the update: makes a large library, and drives one whole update of
// qexupdate in a pseudo-terminal, typing the answers when their prompts show and timing
// the steps by what the screen shows.
//
//   update_bench make DIR N [TSV]     a library of about N catalogue entries and N files,
//                                     named after the real library TSV when given
//   update_bench run DIR QEXUPDATE INDEX MEMORY EXTRA
//                                     one update (INDEX/MEMORY "1" or "2", EXTRA "y" or "n");
//                                     prints "listing merge search total" in seconds
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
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

// Splits an 8.3 name ("README." has an empty extension) into base and extension.
void splitName(const std::string& name, std::string& base, std::string& extension) {
  std::size_t dot = name.rfind('.');
  base = dot == std::string::npos ? name : name.substr(0, dot);
  extension = dot == std::string::npos ? "" : name.substr(dot + 1);
}

// A name the library does not hold yet: the real name, or its first five characters and a
// three-digit count.
std::string freshName(const std::string& real, std::set<std::string>& used) {
  if (used.insert(real).second) return real;
  std::string base, extension;
  splitName(real, base, extension);
  for (int count = 0; count < 1000000; ++count) {
    char digits[16];
    std::snprintf(digits, sizeof digits, "%03d", count % 1000);
    std::string prefix = base.substr(0, 5);
    if (count >= 1000) prefix = prefix.substr(0, 4) + char('A' + (count / 1000) % 26);
    std::string candidate = prefix + digits + "." + extension;
    if (used.insert(candidate).second) return candidate;
  }
  return real;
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

int makeLibrary(const std::string& directory, long entries, const std::string& realLibrary) {
  std::vector<Row> rows = readRealLibrary(realLibrary);
  if (rows.empty()) rows = madeUpLibrary();
  const int areas = 20;
  mkdir(directory.c_str(), 0755);
  std::string disks = directory + "/disks";
  mkdir(disks.c_str(), 0755);
  std::string directoryList;
  for (int area = 1; area <= areas; ++area) {
    char name[32];
    std::snprintf(name, sizeof name, "disks/D%02d", area);
    mkdir((directory + "/" + name).c_str(), 0755);
    directoryList += std::string(name) + "\r\n";
  }
  std::ofstream(directory + "/DIRLIST", std::ios::binary) << directoryList;

  // One row in ten is on disk only, one in ten in the catalogue only.
  long total = entries * 10 / 9;
  std::set<std::string> used;
  std::string master, lastDisk;
  long files = 0, catalogued = 0;
  for (long i = 0; i < total; ++i) {
    const Row& row = rows[i % rows.size()];
    std::string diskKey = row.disk + "/" + std::to_string(i / rows.size());
    if (diskKey != lastDisk) {
      master += "  Disk " + row.disk + ": " + row.title + ".\r\n";
      lastDisk = diskKey;
    }
    std::string name = freshName(row.name, used);
    bool onDisk = i % 10 != 7, inCatalogue = i % 10 != 3;
    if (onDisk) {
      int area = 1 + static_cast<int>(std::atol(row.disk.c_str()) % areas);
      char path[64];
      std::snprintf(path, sizeof path, "/disks/D%02d/", area);
      int fd = open((directory + path + name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (fd < 0 || ftruncate(fd, row.size) != 0) {
        std::perror(name.c_str());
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
    }
  }
  std::ofstream(directory + "/MASTER.DIR", std::ios::binary) << master;
  std::cout << catalogued << " catalogue entries, " << files << " files in " << areas
            << " directories\n";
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

int runUpdate(const std::string& directory, const std::string& program, const std::string& index,
              const std::string& memory, const std::string& extra) {
  struct winsize size {};
  size.ws_row = 25;
  size.ws_col = 80;
  int masterFd = -1;
  pid_t child = forkpty(&masterFd, nullptr, nullptr, &size);
  if (child < 0) {
    std::perror("forkpty");
    return 1;
  }
  if (child == 0) {
    if (chdir(directory.c_str()) != 0) _exit(127);
    setenv("TERM", "xterm-256color", 1);
    setenv("LANG", "C.UTF-8", 1);
    unsetenv("COMSPEC");
    execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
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
  std::string visible;
  int state = 0;
  std::size_t next = 0, searchFrom = 0;
  double started = 0, mergeStarted = 0, mergeEnded = 0, searchStarted = 0, ended = 0;
  bool exited = false;
  while (!exited) {
    pollfd wait{masterFd, POLLIN, 0};
    if (poll(&wait, 1, 200) > 0) {
      char buffer[65536];
      ssize_t count = read(masterFd, buffer, sizeof buffer);
      if (count <= 0) break;
      appendVisible(visible, buffer, static_cast<std::size_t>(count), state);
    }
    if (mergeStarted == 0 && started > 0 &&
        visible.find("Sortingthroughfilesin") != std::string::npos)
      mergeStarted = seconds();
    while (next < steps.size()) {
      std::size_t at = visible.find(steps[next].shows, searchFrom);
      if (at == std::string::npos) break;
      searchFrom = at + std::strlen(steps[next].shows);
      double now = seconds();
      if (next == 1) started = now;
      if (next == 8) mergeEnded = now;
      if (next == 9) searchStarted = now;
      if (next == 10) ended = now;
      ssize_t written = write(masterFd, steps[next].answer.data(), steps[next].answer.size());
      (void)written;
      ++next;
    }
    int status = 0;
    if (waitpid(child, &status, WNOHANG) == child) exited = true;
  }
  close(masterFd);
  if (!exited) waitpid(child, nullptr, 0);
  if (next < steps.size()) {
    std::cerr << "the update stopped before \"" << steps[next].shows << "\"\n";
    return 1;
  }
  if (mergeStarted == 0) mergeStarted = mergeEnded;
  std::printf("%.3f %.3f %.3f %.3f\n", mergeStarted - started, mergeEnded - mergeStarted,
              ended - searchStarted, ended - started);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if ((args.size() == 3 || args.size() == 4) && args[0] == "make")
    return makeLibrary(args[1], std::atol(args[2].c_str()), args.size() == 4 ? args[3] : "");
  if (args.size() == 6 && args[0] == "run")
    return runUpdate(args[1], args[2], args[3], args[4], args[5]);
  std::cerr << "usage: update_bench make DIR N | run DIR QEXUPDATE INDEX MEMORY EXTRA\n";
  return 2;
}
