// The command line: pipe stages, words, redirections and the quoting rule.
#include "dos/doscmd.h"

namespace {

// What the next finished word will be used for: a redirection sign sets it, and endWord puts it
// back to none once the name has arrived.
enum class Pending { none, output, append, input };

struct LineParser {
  ParsedLine parsed;
  CommandStage stage;
  std::string word;
  // Kept apart from word being empty, so that "" still counts as a word, an empty one.
  bool wordStarted = false;
  Pending pending = Pending::none;
};

// Without a started word this leaves pending alone, so spaces may stand between the sign and its
// name, as in "> out.txt". A second output redirection in a stage replaces the first one's name
// and mode.
void endWord(LineParser& lp) {
  if (!lp.wordStarted) return;
  switch (lp.pending) {
    case Pending::none:
      lp.stage.words.push_back(lp.word);
      break;
    case Pending::output:
    case Pending::append:
      lp.stage.redirectsOutput = true;
      lp.stage.appends = lp.pending == Pending::append;
      lp.stage.outputName = lp.word;
      break;
    case Pending::input:
      lp.stage.redirectsInput = true;
      lp.stage.inputName = lp.word;
      break;
  }
  lp.pending = Pending::none;
  lp.word.clear();
  lp.wordStarted = false;
}

// Closes the stage; false when it cannot stand (a redirection without a name).
bool endStage(LineParser& lp) {
  // The word still being gathered may be the very name pending waits for, so it is ended before
  // the check.
  endWord(lp);
  if (lp.pending != Pending::none) return false;
  lp.parsed.stages.push_back(lp.stage);
  lp.stage = CommandStage{};
  return true;
}

bool isEmptyStage(const CommandStage& stage) {
  return stage.words.empty() && !stage.redirectsOutput && !stage.redirectsInput;
}

ParsedLine refuse() {
  ParsedLine refused;
  refused.error = "Syntax error";
  return refused;
}

}  // namespace

ParsedLine parseCommandLine(std::string_view line) {
  LineParser lp;
  bool quoted = false;
  for (size_t i = 0; i < line.size(); ++i) {
    char c = line[i];
    if (quoted) {
      if (c != '"') {
        lp.word += c;
      } else if (i + 1 < line.size() && line[i + 1] == '"') {
        lp.word += '"';  // "" inside quotes is one literal quote
        ++i;
      } else {
        // Only the quoting ends here, not the word: a" b"c is the single word "a bc".
        quoted = false;
      }
      continue;
    }
    switch (c) {
      case ' ':
      case '\t':
      case '\r':
      case '\n':
        endWord(lp);
        break;
      case '"':
        quoted = true;
        lp.wordStarted = true;
        break;
      case '>':
      case '<':
        endWord(lp);
        // Still pending after endWord means the sign before had no name, as in "> <in.txt".
        if (lp.pending != Pending::none) return refuse();
        if (c == '<') {
          lp.pending = Pending::input;
        } else if (i + 1 < line.size() && line[i + 1] == '>') {
          lp.pending = Pending::append;
          ++i;
        } else {
          lp.pending = Pending::output;
        }
        break;
      case '|':
        if (!endStage(lp)) return refuse();
        break;
      case '&':
        // We run one command per line: an unquoted & refuses the line rather than
        // guess what the rest of it was meant to be.
        return refuse();
      default:
        lp.word += c;
        lp.wordStarted = true;
        break;
    }
  }
  // A quote left open runs to the end of the line and is accepted as if closed there.
  if (!endStage(lp)) return refuse();
  // A blank line gives no stages and no error, unlike a refused one.
  if (lp.parsed.stages.size() == 1 && isEmptyStage(lp.parsed.stages[0])) return ParsedLine{};
  // Each stage of a pipe needs a command word, so "a||b" is refused; a lone redirection without
  // words passes.
  if (lp.parsed.stages.size() > 1)
    for (const CommandStage& stage : lp.parsed.stages)
      if (stage.words.empty()) return refuse();
  return lp.parsed;
}

// Written so that parseCommandLine reads it back as one word: a b"c becomes "a b""c", and an empty
// word becomes "".
std::string quoteOperand(std::string_view word) {
  if (!word.empty() && word.find_first_of(" \t\r\n\"<>|&") == std::string_view::npos)
    return std::string(word);
  std::string quotedWord = "\"";
  for (char c : word) {
    quotedWord += c;
    if (c == '"') quotedWord += '"';
  }
  return quotedWord + "\"";
}

std::vector<std::string> splitLines(std::string_view text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string line(text.substr(start, end - start));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    // Steps past the LF, so "a\n" gives one line, not a second empty one.
    start = end + 1;
  }
  return lines;
}
