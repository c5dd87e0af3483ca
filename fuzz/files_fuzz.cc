// Fuzzes the text file reader (readField, readLine, atEnd) on files of any bytes: the reads
// end, take the file's bytes in order, never read behind a Ctrl-Z, end a line at CR LF, LF
// or CR alike, and do not depend on where the read buffer happens to be cut.
//
// Input: a byte whose bits say, in turn, field (1) or line (0) for each read; a byte that
// may put a long filler in front of the rest, so that small inputs reach the buffer cut
// and the text length limit (low 3 bits 5 blanks, 6 letters, 7 a whole line; bit 3 the
// second cut; the high 4 how many bytes before the cut it ends); then the file's own bytes.
#include <unistd.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/failure.h"
#include "base/text_rules.h"
#include "fuzz/fuzz_check.h"
#include "shell/files.h"
#include "tests/support/test_program.h"

namespace {

constexpr char ctrlZ = 26;
constexpr int channel = 1;
const std::string pastEnd = "Input past end of file";
const std::string tooLong = "Out of string space";

// One folder for the whole run, never the current directory: the fuzzer writes what it
// finds there.
struct Scratch {
  std::string folder;
  std::string file;
  Scratch() {
    std::string pattern = (std::filesystem::temp_directory_path() / "qexfuzz.XXXXXX").string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    checkRule(mkdtemp(name.data()) != nullptr, "a scratch folder can be made");
    folder = name.data();
    file = folder + "/INPUT.TXT";
  }
  ~Scratch() {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }
};

const Scratch& scratch() {
  static const Scratch s;
  return s;
}

enum class Filler { none, blanks, letters, wholeLine };

// What a file holds up to its first Ctrl-Z: all the reader may ever give.
std::string_view readablePart(std::string_view file) {
  return file.substr(0, file.find(ctrlZ));
}

bool isSubsequence(std::string_view part, std::string_view whole) {
  std::size_t at = 0;
  for (char c : part) {
    at = whole.find(c, at);
    if (at == std::string_view::npos) return false;
    ++at;
  }
  return true;
}

std::string withoutLineEndsAndZeros(std::string_view text) {
  std::string kept;
  for (char c : text)
    if (c != '\r' && c != '\n' && c != '\0') kept += c;
  return kept;
}

// The lines of a file read with readLine alone, by the rules: a line ends at a CR, at an
// LF, or at a CR with an LF directly after it, whatever the other line ends of the file
// are. Zero bytes are dropped from lines; a file that ends in a line end has no empty line
// after.
std::vector<std::string> referenceLines(std::string_view readable) {
  std::vector<std::string> lines;
  std::string line;
  std::size_t start = 0;  // where this line began
  for (std::size_t i = 0; i < readable.size(); ++i) {
    char c = readable[i];
    if (c == '\r' || c == '\n') {
      if (c == '\r' && i + 1 < readable.size() && readable[i + 1] == '\n') ++i;
      lines.push_back(line);
      line.clear();
      start = i + 1;
      continue;
    }
    if (c != '\0') line += c;
  }
  if (start < readable.size()) lines.push_back(line);
  return lines;
}

// The fields of a file without quotes read with readField alone, by the rules: blanks
// before a field are skipped; a comma or a line end (as for lines) ends it; zero bytes are
// dropped; then leading blanks and tabs and trailing blanks go. Blanks that end the file
// are a last line without its line end, and read as the empty field that line would be
// with it.
std::vector<std::string> referenceFields(std::string_view readable) {
  std::vector<std::string> fields;
  std::size_t i = 0;
  while (i < readable.size()) {
    while (i < readable.size() && readable[i] == ' ') ++i;
    if (i == readable.size()) {
      fields.emplace_back();
      break;
    }
    std::string value;
    while (i < readable.size()) {
      char c = readable[i++];
      if (c == ',' || c == '\n') break;
      if (c == '\r') {
        if (i < readable.size() && readable[i] == '\n') ++i;
        break;
      }
      if (c != '\0') value += c;
    }
    std::size_t first = value.find_first_not_of(" \t");
    fields.push_back(first == std::string::npos
                         ? ""
                         : value.substr(first, value.find_last_not_of(' ') - first + 1));
  }
  return fields;
}

// Where two lists of values part, for the report.
std::string firstDifference(const std::vector<std::string>& got,
                            const std::vector<std::string>& expected) {
  std::size_t i = 0;
  while (i < got.size() && i < expected.size() && got[i] == expected[i]) ++i;
  auto shown = [&](const std::vector<std::string>& values) {
    return i < values.size() ? shownBytes(std::string_view(values[i]).substr(0, 80)) : "none";
  };
  return "value " + std::to_string(i + 1) + ": read " + shown(got) + ", expected " +
         shown(expected);
}

struct Transcript {
  std::vector<std::string> values;
  std::string ending;  // the failure that ended the reads, or "" at the end of the file
};

// Reads the file to its end (or a failure), the kind of each read taken from the bits of
// `kinds` starting at bit `phase`, and checks every rule that holds read by read.
Transcript readThrough(std::string_view file, unsigned kinds, unsigned phase) {
  writeFileBytes(scratch().file, file);
  Program p = makeTestProgram();
  openFile(p, scratch().file, FileMode::reading, channel);
  std::string_view readable = readablePart(file);
  Transcript t;
  for (unsigned read = phase;; ++read) {
    bool end = atEnd(p, channel);
    checkRule(end == atEnd(p, channel), "atEnd asked twice gives one answer");
    if (end) {
      for (bool field : {true, false}) {
        try {
          if (field)
            readField(p, channel);
          else
            readLine(p, channel);
          checkRule(false, "a read at the end fails");
        } catch (const Failure& failure) {
          checkRule(failure.message == pastEnd, "a read at the end is past the end",
                    failure.message);
        }
      }
      checkRule(atEnd(p, channel), "the end stays the end");
      break;
    }
    // Every read that succeeds takes at least one byte, so the reads are bounded.
    checkRule(t.values.size() < readable.size(), "every read takes a byte");
    bool field = (kinds >> (read % 8)) & 1;
    try {
      std::string value = field ? readField(p, channel) : readLine(p, channel);
      checkRule(value.size() <= maxTextLength, "a value fits the text length");
      checkRule(value.find(ctrlZ) == std::string::npos, "nothing of a Ctrl-Z is read",
                [&] { return shownBytes(value); });
      if (!field)
        checkRule(value.find_first_of("\r\n") == std::string::npos, "a line holds no line end",
                  [&] { return shownBytes(value); });
      t.values.push_back(std::move(value));
    } catch (const Failure& failure) {
      t.ending = failure.message;
      // Where there was data, a read never runs into the end: not even a last line of blanks.
      checkRule(failure.message == tooLong && readable.size() > maxTextLength,
                "a read before the end fails only on too long a text", failure.message);
      break;
    }
  }
  closeFile(p, channel);

  std::string taken;
  for (const std::string& value : t.values) taken += value;
  checkRule(isSubsequence(taken, readable), "the reads give the file's bytes in order");
  if (kinds == 0 && t.ending.empty()) {
    checkRule(withoutLineEndsAndZeros(taken) == withoutLineEndsAndZeros(readable),
              "read as lines, every byte but line ends and zeros arrives");
    std::vector<std::string> expected = referenceLines(readable);
    checkRule(t.values == expected, "read as lines, the lines are the rules'",
              [&] { return firstDifference(t.values, expected); });
  }
  if (kinds == 0xff && t.ending != tooLong && readable.find('"') == std::string_view::npos) {
    std::vector<std::string> expected = referenceFields(readable);
    checkRule(t.values == expected && t.ending.empty(),
              "read as fields, a file without quotes gives the rules' fields", [&] {
                return firstDifference(t.values, expected) + "; ended " + shownBytes(t.ending);
              });
  }
  return t;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  if (size < 2) return 0;
  std::string_view input(reinterpret_cast<const char*>(data), size);
  unsigned kinds = static_cast<unsigned char>(input[0]);
  auto fillerByte = static_cast<unsigned char>(input[1]);
  std::string_view content = input.substr(2);

  // Most inputs are read as they are; the others get a filler that ends 0 to 15 bytes
  // before the first or second buffer cut.
  unsigned kind = fillerByte & 7;
  auto filler = kind < 5 ? Filler::none : static_cast<Filler>(kind - 4);
  std::size_t fillerLength = ((fillerByte & 8) ? 2 * readChunkSize : readChunkSize) -
                             static_cast<std::size_t>(fillerByte >> 4);
  std::string file;
  switch (filler) {
    case Filler::none:
      break;
    case Filler::blanks:
      file.assign(fillerLength, ' ');
      break;
    case Filler::letters:
      file.assign(fillerLength, 'a');
      break;
    case Filler::wholeLine:
      // Ended in CR LF, which takes no byte of the content along.
      file.assign(fillerLength - 2, 'a');
      file += "\r\n";
      break;
  }
  file += content;

  try {
    Transcript padded = readThrough(file, kinds, 0);
    // A whole line in front takes exactly one read of either kind; behind it the content
    // must read as it does alone, wherever the buffer is cut.
    if (filler == Filler::wholeLine) {
      Transcript alone = readThrough(content, kinds, 1);
      checkRule(!padded.values.empty() && padded.values[0] == file.substr(0, fillerLength - 2),
                "the filler line reads whole");
      std::vector<std::string> behind(padded.values.begin() + 1, padded.values.end());
      checkRule(behind == alone.values && padded.ending == alone.ending,
                "the buffer cut changes nothing", [&] {
                  return firstDifference(behind, alone.values) + "; ended " +
                         shownBytes(padded.ending) + " and " + shownBytes(alone.ending);
                });
    }
  } catch (const Failure& failure) {
    checkRule(false, "opening and closing the file never fails", failure.message);
  }
  return 0;
}
