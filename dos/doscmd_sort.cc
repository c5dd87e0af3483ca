// SORT: the lines of its input in ascending order, letter case ignored.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>

#include "base/errno_messages.h"
#include "base/posix_io.h"
#include "base/text_rules.h"
#include "dos/doscmd.h"

namespace {

unsigned char upperByte(char c) {
  return static_cast<unsigned char>(upperCaseLetter(c));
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
    if (int error = readToEnd(0, text); error != 0)
      return failCommand(d, out, messageForErrno(error));
  } else {
    text = std::move(in.bytes);
  }
  // A text file ends at its end-of-file mark.
  if (size_t mark = text.find('\x1a'); mark != std::string::npos) text.resize(mark);

  // The lines stay where they are in the text; only their places are sorted, a few bytes
  // a line, so that a million lines sort in little more memory than they take.
  struct Line {
    std::uint32_t start, length;  // without the line end
  };
  if (text.size() >= UINT32_MAX) return failCommand(d, out, "Out of memory");
  std::vector<Line> lines;
  lines.reserve(static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) + 1);
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    size_t length = end - at;
    if (length > 0 && text[at + length - 1] == '\r') --length;
    lines.push_back(Line{static_cast<std::uint32_t>(at), static_cast<std::uint32_t>(length)});
    at = end + 1;
  }
  // The key is the line from the sort column on, a to z compared as A to Z.
  auto keyBefore = [&](const Line& a, const Line& b) {
    size_t lengthA = a.length > column ? a.length - column : 0;
    size_t lengthB = b.length > column ? b.length - column : 0;
    const char* x = text.data() + a.start + (lengthA ? column : 0);
    const char* y = text.data() + b.start + (lengthB ? column : 0);
    size_t common = lengthA < lengthB ? lengthA : lengthB;
    for (size_t i = 0; i < common; ++i) {
      unsigned char p = upperByte(x[i]), q = upperByte(y[i]);
      if (p != q) return p < q;
    }
    return lengthA < lengthB;
  };
  // Stable, so lines with equal keys keep the order they came in.
  std::stable_sort(lines.begin(), lines.end(), [&](const Line& a, const Line& b) {
    return reverse ? keyBefore(b, a) : keyBefore(a, b);
  });
  std::string piece;
  for (const Line& line : lines) {
    piece.append(text, line.start, line.length);
    piece += "\r\n";
    if (piece.size() >= 65536) {
      writeOutput(out, piece);
      piece.clear();
    }
  }
  writeOutput(out, piece);
}
