// Fuzzes the parsing of typed answers (parseTextAnswer, parseNumberAnswer): the text rules
// on answers built from the input, the number grammar against a pattern, and numbers as
// the program shows them read back.
//
// Input: the answer itself; its first four bytes are also taken as a float to show and
// read back.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <regex>
#include <string>
#include <string_view>

#include "base/text_rules.h"
#include "fuzz/fuzz_check.h"

namespace {

// The longest answer the prompts take; longer inputs are cut to it for the pattern check.
constexpr std::size_t answerLength = 255;

bool isLeadingSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n';
}

void checkTextAnswer(std::string_view answer) {
  std::optional<std::string> value = parseTextAnswer(answer);
  if (value)
    checkRule(answer.find(*value) != std::string_view::npos,
              "a text answer's value is a piece of what was typed",
              [&] { return shownBytes(answer); });

  bool hasQuote = answer.find('"') != std::string_view::npos;
  if (!hasQuote) {
    // Plain answers: a comma asks for a second value; otherwise the answer less its leading
    // blanks, tabs and line feeds and its trailing blanks.
    if (answer.find(',') != std::string_view::npos) {
      checkRule(!value, "a comma in a plain answer must be redone",
                [&] { return shownBytes(answer); });
    } else {
      std::size_t begin = 0, end = answer.size();
      while (begin < end && isLeadingSpace(answer[begin])) ++begin;
      while (end > begin && answer[end - 1] == ' ') --end;
      checkRule(value && *value == answer.substr(begin, end - begin),
                "a plain answer is itself without outer blanks",
                [&] { return shownBytes(answer); });
    }
    // Quoted, the same text is kept whole: blanks, commas and all.
    for (std::string_view before : {"", "  ", "\t\n "})
      for (std::string_view after : {"", "   "}) {
        std::string quoted =
            std::string(before) + "\"" + std::string(answer) + "\"" + std::string(after);
        std::optional<std::string> inQuotes = parseTextAnswer(quoted);
        checkRule(inQuotes && *inQuotes == answer, "a quoted answer is what stands in quotes",
                  [&] { return shownBytes(quoted); });
      }
    std::optional<std::string> unclosed = parseTextAnswer("\"" + std::string(answer));
    checkRule(unclosed && *unclosed == answer, "an unclosed quote runs to the end",
              [&] { return shownBytes(answer); });
  }
}

// The number grammar, written as a pattern: blanks, an optional sign, digits with at most
// one point among or around them, an optional exponent (E or D), blanks.
const std::regex& numberPattern() {
  static const std::regex pattern(" *[+-]?([0-9]+\\.?[0-9]*|\\.[0-9]+)([EeDd][+-]?[0-9]+)? *",
                                  std::regex::extended);
  return pattern;
}

bool sameFloat(float a, float b) {
  return a == b || (std::isnan(a) && std::isnan(b));
}

void checkNumberAnswer(std::string_view answer) {
  NumberAnswer parsed = parseNumberAnswer(answer);
  checkRule(parsed.status == NumberAnswerStatus::ok || parsed.value == 0,
            "an answer to redo carries no value", [&] { return shownBytes(answer); });
  if (parsed.status == NumberAnswerStatus::ok)
    checkRule(std::isfinite(parsed.value), "an accepted number is finite",
              [&] { return shownBytes(answer); });

  if (answer.size() > answerLength || answer.find('\0') != std::string_view::npos) return;
  std::string text(answer);
  bool blank = text.find_first_not_of(' ') == std::string::npos;
  bool matches = std::regex_match(text, numberPattern());
  if (blank) {
    checkRule(parsed.status == NumberAnswerStatus::ok && parsed.value == 0,
              "a blank number answer is 0", [&] { return shownBytes(answer); });
    return;
  }
  if (!matches) {
    checkRule(parsed.status == NumberAnswerStatus::redo, "a number out of the grammar is redone",
              [&] { return shownBytes(answer); });
    return;
  }
  // The nearest float to the decimal number, from the C library's correctly rounded reader.
  std::string normal;
  for (char c : text)
    if (c != ' ') normal += (c == 'D' || c == 'd') ? 'e' : c;
  float expected = std::strtof(normal.c_str(), nullptr);
  if (std::isinf(expected)) {
    checkRule(parsed.status == NumberAnswerStatus::overflow, "a number past the float overflows",
              [&] { return shownBytes(answer); });
  } else {
    checkRule(parsed.status == NumberAnswerStatus::ok && sameFloat(parsed.value, expected),
              "a number in the grammar is the nearest float", [&] { return shownBytes(answer); });
  }
}

// A number as the program shows it reads back as that number, to its 7 digits.
void checkShownNumber(float value) {
  if (!std::isfinite(value)) return;
  std::string shown = formatNumber(value);
  NumberAnswer parsed = parseNumberAnswer(shown);
  checkRule(parsed.status == NumberAnswerStatus::ok, "a shown number is accepted",
            [&] { return shownBytes(shown); });
  float error = std::fabs(parsed.value - value);
  checkRule(error <= std::fabs(value) * 1e-6f || error <= 2e-45f,
            "a shown number reads back to 7 digits", [&] { return shownBytes(shown); });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  std::string_view answer(reinterpret_cast<const char*>(data), size);
  checkTextAnswer(answer);
  checkNumberAnswer(answer);
  if (size >= sizeof(float)) {
    float value;
    std::memcpy(&value, data, sizeof value);
    checkShownNumber(value);
  }
  return 0;
}
