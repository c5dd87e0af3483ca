// Fuzzes doscmd's line handling: parseCommandLine on any line, quoteOperand against it (a
// quoted word always comes back as that one word, as an operand or a redirection's name),
// and the batch file splitter splitLines against its definition.
//
// Input: the line itself; cut at its zero bytes, it is also the words to quote.
#include <string>
#include <string_view>
#include <vector>

#include "dos/doscmd.h"
#include "fuzz/fuzz_check.h"

namespace {

bool isWordBreak(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

std::vector<std::string> wordsBetweenBreaks(std::string_view line) {
  std::vector<std::string> words;
  std::string word;
  for (char c : line) {
    if (!isWordBreak(c)) {
      word += c;
    } else if (!word.empty()) {
      words.push_back(word);
      word.clear();
    }
  }
  if (!word.empty()) words.push_back(word);
  return words;
}

bool isPlainStage(const CommandStage& stage) {
  return !stage.redirectsOutput && !stage.redirectsInput;
}

void checkAnyLine(std::string_view line) {
  ParsedLine parsed = parseCommandLine(line);
  auto where = [&] { return shownBytes(line); };
  checkRule(parsed.error.empty() || (parsed.error == "Syntax error" && parsed.stages.empty()),
            "a refused line says so and has no stages", where);
  if (parsed.stages.size() > 1)
    for (const CommandStage& stage : parsed.stages)
      checkRule(!stage.words.empty(), "every stage of a pipe has a command", where);
  if (line.find_first_of("\"<>|&") != std::string_view::npos) return;
  // Without quotes, redirections and pipes a line is its words between blanks.
  std::vector<std::string> words = wordsBetweenBreaks(line);
  checkRule(parsed.error.empty(), "a line of plain words stands", where);
  if (words.empty()) {
    checkRule(parsed.stages.empty(), "a blank line has no stages", where);
  } else {
    checkRule(parsed.stages.size() == 1 && isPlainStage(parsed.stages[0]) &&
                  parsed.stages[0].words == words,
              "a line of plain words is its words", where);
  }
}

void checkQuotedWords(const std::vector<std::string>& words) {
  std::string line;
  for (std::size_t i = 0; i < words.size(); ++i) {
    std::string quoted = quoteOperand(words[i]);
    bool special = words[i].empty() || words[i].find_first_of(" \t\r\n\"<>|&") != std::string::npos;
    checkRule(special ? quoted.size() >= 2 && quoted.front() == '"' && quoted.back() == '"'
                      : quoted == words[i],
              "only a word that needs quotes is quoted", [&] { return shownBytes(words[i]); });
    ParsedLine alone = parseCommandLine(quoted);
    checkRule(alone.error.empty() && alone.stages.size() == 1 && isPlainStage(alone.stages[0]) &&
                  alone.stages[0].words == std::vector<std::string>{words[i]},
              "a quoted word comes back as that one word", [&] { return shownBytes(quoted); });
    line += (i % 2 == 0 ? " " : " \t ") + quoted;
  }
  ParsedLine all = parseCommandLine(line);
  checkRule(all.error.empty() && all.stages.size() == 1 && all.stages[0].words == words,
            "quoted words come back as those words", [&] { return shownBytes(line); });

  if (words.size() < 4) return;
  // A command, then both redirections and a pipe, every name quoted.
  for (bool appends : {false, true}) {
    std::string piped = quoteOperand(words[0]) + " <" + quoteOperand(words[1]) +
                        (appends ? ">>" : " > ") + quoteOperand(words[2]) + "|" +
                        quoteOperand(words[3]);
    ParsedLine parsed = parseCommandLine(piped);
    auto where = [&] { return shownBytes(piped); };
    checkRule(parsed.error.empty() && parsed.stages.size() == 2, "a quoted pipe stands", where);
    const CommandStage& first = parsed.stages[0];
    checkRule(first.words == std::vector<std::string>{words[0]} && first.redirectsInput &&
                  first.inputName == words[1] && first.redirectsOutput &&
                  first.appends == appends && first.outputName == words[2],
              "quoted names of redirections come back", where);
    checkRule(parsed.stages[1].words == std::vector<std::string>{words[3]} &&
                  isPlainStage(parsed.stages[1]),
              "the command after a pipe comes back", where);
  }
}

// The batch lines by their definition: cut at each LF, a CR that ends a line dropped (also
// at the very end of the text, where the LF is missing), and no line after an LF that ends
// the text.
void checkSplitLines(std::string_view text) {
  std::vector<std::string> expected;
  std::vector<std::string_view> pieces = splitAt(text, '\n');
  if (pieces.back().empty()) pieces.pop_back();
  for (std::string_view piece : pieces) {
    if (piece.ends_with('\r')) piece.remove_suffix(1);
    expected.emplace_back(piece);
  }
  checkRule(splitLines(text) == expected, "batch lines are the text cut at LF",
            [&] { return shownBytes(text); });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  checkAnyLine(input);
  std::vector<std::string> words;
  for (std::string_view piece : splitAt(input, '\0')) words.emplace_back(piece);
  checkQuotedWords(words);
  checkSplitLines(input);
  return 0;
}
