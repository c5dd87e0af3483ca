// The text and number rules every part of the program shares: rounding, the number
// format, upper-casing, parts of texts and the parsing of typed answers.
#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

constexpr std::size_t maxTextLength = 32767;

// Nearest whole number, halves to the even neighbour (2.5 gives 2, 3.5 gives 4).
long roundHalfEven(float value);

// Sign place (blank or "-"), up to 7 significant digits, then one blank: 12 gives " 12 ".
std::string formatNumber(float value);
// A count or a line number, exact at any size in the same layout: 10000000 gives
// " 10000000 ". Below ten million it is what formatNumber shows for the same number.
std::string formatWholeNumber(long long value);

// Upper-cases the letters of code page 437 that have an upper-case form there: a to z and
// the accented ones (e acute to E acute, a diaeresis to A diaeresis, ...), as the PC did.
// Every other byte stays. One table, used by every comparison of names.
std::string upperCase(std::string_view text);
char upperCaseLetter(char c);
// Equal but for letter case as upperCase sees it (how DOS compares names).
bool sameIgnoringCase(std::string_view a, std::string_view b);

// A typed text answer: the value, or nothing when the answer must be redone.
std::optional<std::string> parseTextAnswer(std::string_view answer);

// A typed number answer.
enum class NumberAnswerStatus { ok, redo, overflow };
struct NumberAnswer {
  NumberAnswerStatus status = NumberAnswerStatus::redo;
  float value = 0;
};
NumberAnswer parseNumberAnswer(std::string_view answer);
