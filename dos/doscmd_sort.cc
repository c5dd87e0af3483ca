// SORT: the lines of its input in ascending order, letter case ignored.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "dos/doscmd.h"
#include "dos/errno_messages.h"

namespace {

// The sort key: the line from the sort column on, with a to z upper-cased.
std::string sortKey(const std::string& line, size_t column) {
  std::string key = column < line.size() ? line.substr(column) : std::string();
  for (char& c : key)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return key;
}

}  // namespace

// Options: /R reverses the order, /+N sorts on the text from column N on.
void runSort(Doscmd& d, const std::vector<std::string>& arguments, Input& in, Output& out) {
  bool reverse = false;
  size_t column = 0;
  for (const std::string& argument : arguments) {
    if (argument == "/R" || argument == "/r") {
      reverse = true;
    } else if (argument.size() > 2 && argument[0] == '/' && argument[1] == '+' &&
               argument.find_first_not_of("0123456789", 2) == std::string::npos) {
      long n = atol(argument.c_str() + 2);
      column = n > 1 ? static_cast<size_t>(n - 1) : 0;
    } else {
      return refuseCommand(d, out, "Invalid parameter");
    }
  }
  std::string text;
  if (in.fromDescriptor) {
    char chunk[65536];
    while (true) {
      ssize_t got = read(0, chunk, sizeof chunk);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) return failCommand(d, out, messageForErrno(errno));
      if (got == 0) break;
      text.append(chunk, static_cast<size_t>(got));
    }
  } else {
    text = std::move(in.bytes);
  }
  // A text file ends at its end-of-file mark.
  if (size_t mark = text.find('\x1a'); mark != std::string::npos) text.resize(mark);

  struct Line {
    std::string key;
    std::string text;
  };
  std::vector<Line> lines;
  for (std::string& line : splitLines(text))
    lines.push_back(Line{sortKey(line, column), std::move(line)});
  text.clear();
  // Stable, so lines with equal keys keep the order they came in.
  std::stable_sort(lines.begin(), lines.end(), [reverse](const Line& a, const Line& b) {
    return reverse ? b.key < a.key : a.key < b.key;
  });
  std::string sorted;
  for (const Line& line : lines) sorted += line.text + "\r\n";
  writeOutput(out, sorted);
}
