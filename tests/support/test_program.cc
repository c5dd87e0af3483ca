/*
 * Gives in-process tests a scratch folder, a Program set up by hand and helpers that turn screens
 * and files into strings to compare. TempDir changes the current directory of the whole process,
 * so relative paths used while it lives, the printer file of makeTestProgram among them, land in
 * its folder. Keys are queued in p.keys, one string per byte, for the Program to take later.
 * runAsUnprivileged forks, runs an action in the child and brings its result back through a pipe.
 */
#include "tests/support/test_program.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

TempDir::TempDir() {
  char buffer[4096];
  if (getcwd(buffer, sizeof buffer)) previous = buffer;
  std::string pattern = (std::filesystem::temp_directory_path() / "qextest.XXXXXX").string();
  // mkdtemp overwrites the six X in place, so it gets a writable copy that ends in a zero byte.
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  if (!mkdtemp(name.data())) throw std::runtime_error("mkdtemp failed");
  path = name.data();
  if (chdir(path.c_str()) != 0) throw std::runtime_error("chdir failed");
}

TempDir::~TempDir() {
  if (!previous.empty() && chdir(previous.c_str()) != 0) {
  }
  // remove_all cannot empty a folder closed to its owner, so the owner's rights are added first;
  // errors go into the code, as a destructor must not throw.
  std::error_code ignored;
  std::filesystem::permissions(path, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(path, ignored);
}

Program makeTestProgram() {
  unsetenv("COMSPEC");
  Program p;
  p.clock.fixed = true;
  p.clock.year = 2026;
  p.clock.month = 12;
  p.clock.day = 20;
  p.interpreterPath = DOSCMD_BIN;
  p.printerPath = "printer.out";
  return p;
}

void typeKeys(Program& p, std::string_view text) {
  for (char c : text) p.keys.push_back(std::string(1, c));
}

void typeLine(Program& p, std::string_view text) {
  typeKeys(p, text);
  p.keys.push_back("\r");
}

std::string screenRow(const Program& p, int row) {
  std::string text;
  for (int column = 1; column <= screenColumns; ++column)
    text += static_cast<char>(cellAt(p.screen, row, column).ch);
  return text;
}

std::string screenRowTrimmed(const Program& p, int row) {
  std::string text = screenRow(p, row);
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

std::string dosLines(const std::vector<std::string>& texts) {
  std::string joined;
  for (const std::string& text : texts) joined += text + "\r\n";
  return joined;
}

std::string padRight(std::string text, std::size_t width) {
  text.resize(width, ' ');
  return text;
}

std::string readFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void writeFileBytes(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

bool fileExists(const std::string& path) {
  // lstat looks at a link itself, so a dangling one counts as there.
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

bool waitForFile(const std::string& path) {
  // 400 waits of 25,000 microseconds make the ten seconds.
  for (int i = 0; i < 400 && !fileExists(path); ++i) usleep(25000);
  return fileExists(path);
}

std::string listDirectory(const std::string& path) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(path))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  std::string joined;
  for (const auto& name : names) joined += (joined.empty() ? "" : " ") + name;
  return joined;
}

std::string runAsUnprivileged(const std::function<std::string()>& action) {
  int ends[2];
  if (pipe(ends) != 0) return "pipe failed";
  pid_t child = fork();
  if (child == 0) {
    close(ends[0]);
    // The group goes first: once the user id is dropped, the process may no longer change its
    // group.
    if (geteuid() == 0 &&
        (setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0))
      _exit(2);
    std::string result = action();
    if (write(ends[1], result.data(), result.size()) < 0) _exit(3);
    _exit(0);
  }
  // The parent's copy of the write end has to go, or read would never see the end of the data.
  // Reading comes before waitpid, since a child with more to write than the pipe holds would
  // otherwise block for good.
  close(ends[1]);
  std::string result;
  char buffer[256];
  ssize_t count;
  while ((count = read(ends[0], buffer, sizeof buffer)) > 0) result.append(buffer, count);
  close(ends[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "child failed";
  return result;
}

std::string todayShort() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[32];
  std::snprintf(text, sizeof text, "%02d-%02d-%02d", local.tm_mon + 1, local.tm_mday,
                local.tm_year % 100);
  return text;
}
