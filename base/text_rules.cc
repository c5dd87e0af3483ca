#include "base/text_rules.h"

#include <algorithm>
#include <cerrno>
#include <cfloat>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr int significantDigits = 7;

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

// The exponent form: d.dddddd without trailing zeros, "E", a sign and two or more digits.
std::string exponentForm(const std::string& digits, int exponent) {
  std::string text(1, digits[0]);
  if (digits.size() > 1) text += "." + digits.substr(1);
  char tail[16];
  std::snprintf(tail, sizeof tail, "E%c%02d", exponent < 0 ? '-' : '+', std::abs(exponent));
  return text + tail;
}

// Fixed form of the significant digits d1 d2 ... with the decimal point after `exponent + 1`
// digits (so exponent -1 gives ".d1d2").
std::string fixedForm(const std::string& digits, int exponent) {
  int pointAfter = exponent + 1;
  if (pointAfter <= 0)
    return "." + std::string(static_cast<std::size_t>(-pointAfter), '0') + digits;
  if (static_cast<std::size_t>(pointAfter) >= digits.size())
    return digits + std::string(static_cast<std::size_t>(pointAfter) - digits.size(), '0');
  return digits.substr(0, static_cast<std::size_t>(pointAfter)) + "." +
         digits.substr(static_cast<std::size_t>(pointAfter));
}

}  // namespace

long roundHalfEven(float value) {
  // nearbyint rounds in the default mode, which sends halves to the even neighbour.
  double rounded = std::nearbyint(static_cast<double>(value));
  if (std::isnan(rounded)) return 0;
  if (rounded >= static_cast<double>(LONG_MAX)) return LONG_MAX;
  if (rounded <= static_cast<double>(LONG_MIN)) return LONG_MIN;
  return static_cast<long>(rounded);
}

std::string formatNumber(float value) {
  std::string sign = std::signbit(value) && value != 0 ? "-" : " ";
  if (std::isnan(value)) return " NaN ";
  if (std::isinf(value)) return sign + "Inf ";
  if (value == 0) return " 0 ";

  // Whole numbers below ten million, the counters of the progress rows among them, are
  // exact in single precision and need no decimal conversion.
  if (std::fabs(value) < 1e7f && value == std::trunc(value)) {
    char digits[16];
    auto end = std::to_chars(digits, digits + sizeof digits, std::labs(static_cast<long>(value)));
    std::string text = sign;
    text.append(digits, end.ptr);
    text += ' ';
    return text;
  }

  // Seven significant digits, rounded the way printf rounds the exact binary value.
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.*e", significantDigits - 1,
                std::fabs(static_cast<double>(value)));
  std::string digits;
  const char* c = buffer;
  for (; *c && *c != 'e'; ++c)
    if (isDigit(*c)) digits += *c;
  int exponent = *c == 'e' ? std::atoi(c + 1) : 0;
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();

  // Whole numbers up to seven digits are plain; below 1 the fixed form is used as long as
  // it needs no more than seven places after the point (.0000001), else the exponent form.
  bool fixed = exponent >= 0 ? exponent < significantDigits
                             : -exponent - 1 + static_cast<int>(digits.size()) <= significantDigits;
  return sign + (fixed ? fixedForm(digits, exponent) : exponentForm(digits, exponent)) + " ";
}

std::string formatWholeNumber(long long value) {
  char digits[24];
  // The magnitude as unsigned, so that the most negative number has one too.
  unsigned long long magnitude = value < 0 ? 0ULL - static_cast<unsigned long long>(value)
                                           : static_cast<unsigned long long>(value);
  auto end = std::to_chars(digits, digits + sizeof digits, magnitude);
  std::string text = value < 0 ? "-" : " ";
  text.append(digits, end.ptr);
  text += ' ';
  return text;
}

namespace {

// The letters of code page 437 that have both forms there, as the PC upper-cased names:
// a to z and eight accented ones. A letter without an upper-case form in the set (a grave,
// e circumflex, y diaeresis, ...) stays as it is.
constexpr unsigned char accentedPairs[][2] = {
    {0x81, 0x9a},  // u diaeresis
    {0x82, 0x90},  // e acute
    {0x84, 0x8e},  // a diaeresis
    {0x86, 0x8f},  // a ring
    {0x87, 0x80},  // c cedilla
    {0x91, 0x92},  // ae
    {0x94, 0x99},  // o diaeresis
    {0xa4, 0xa5},  // n tilde
};

struct UpperCaseTable {
  char upper[256];
  constexpr UpperCaseTable() : upper() {
    for (int byte = 0; byte < 256; ++byte) upper[byte] = static_cast<char>(byte);
    for (int letter = 'a'; letter <= 'z'; ++letter)
      upper[letter] = static_cast<char>(letter - 'a' + 'A');
    for (const auto& pair : accentedPairs) upper[pair[0]] = static_cast<char>(pair[1]);
  }
};

// The one table every comparison of names goes through.
constexpr UpperCaseTable upperCaseTable;

}  // namespace

char upperCaseLetter(char c) {
  return upperCaseTable.upper[static_cast<unsigned char>(c)];
}

std::string upperCase(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) c = upperCaseLetter(c);
  return upper;
}

bool sameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (upperCaseLetter(a[i]) != upperCaseLetter(b[i])) return false;
  return true;
}

std::optional<std::string> parseTextAnswer(std::string_view answer) {
  std::size_t i = 0;
  while (i < answer.size() && (answer[i] == ' ' || answer[i] == '\t' || answer[i] == '\n')) ++i;
  if (i < answer.size() && answer[i] == '"') {
    std::size_t close = answer.find('"', i + 1);
    if (close == std::string_view::npos) return std::string(answer.substr(i + 1));
    for (std::size_t j = close + 1; j < answer.size(); ++j)
      if (answer[j] != ' ') return std::nullopt;
    return std::string(answer.substr(i + 1, close - i - 1));
  }
  std::string_view rest = answer.substr(i);
  // Only one value is asked for: a comma means a second one follows.
  if (rest.find(',') != std::string_view::npos) return std::nullopt;
  std::size_t end = rest.size();
  while (end > 0 && rest[end - 1] == ' ') --end;
  return std::string(rest.substr(0, end));
}

NumberAnswer parseNumberAnswer(std::string_view answer) {
  std::size_t begin = 0, end = answer.size();
  while (begin < end && answer[begin] == ' ') ++begin;
  while (end > begin && answer[end - 1] == ' ') --end;
  std::string_view text = answer.substr(begin, end - begin);
  if (text.empty()) return {NumberAnswerStatus::ok, 0};

  // Optional sign, digits with an optional point and fraction, optional exponent.
  std::string normal;
  std::size_t i = 0;
  if (text[i] == '+' || text[i] == '-') normal += text[i++];
  int mantissaDigits = 0;
  while (i < text.size() && isDigit(text[i])) normal += text[i++], ++mantissaDigits;
  if (i < text.size() && text[i] == '.') {
    normal += text[i++];
    while (i < text.size() && isDigit(text[i])) normal += text[i++], ++mantissaDigits;
  }
  if (mantissaDigits == 0) return {NumberAnswerStatus::redo, 0};
  if (i < text.size() && (text[i] == 'E' || text[i] == 'e' || text[i] == 'D' || text[i] == 'd')) {
    normal += 'e';
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) normal += text[i++];
    int exponentDigits = 0;
    while (i < text.size() && isDigit(text[i])) normal += text[i++], ++exponentDigits;
    if (exponentDigits == 0) return {NumberAnswerStatus::redo, 0};
  }
  if (i != text.size()) return {NumberAnswerStatus::redo, 0};

  errno = 0;
  float value = std::strtof(normal.c_str(), nullptr);
  if (std::isinf(value) || (errno == ERANGE && std::fabs(value) > 1.0f))
    return {NumberAnswerStatus::overflow, 0};
  return {NumberAnswerStatus::ok, value};
}
