/*
 * Holds the rounding, formatting, upper-casing and answer-parsing rules to tables of inputs and
 * exact results. Formatted numbers are compared as whole strings, so the sign place and the
 * closing blank count too. The two number formatters are also checked against each other where
 * their ranges meet. For typed answers the tables cover what is refused as well as what is read.
 */
#include "base/text_rules.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

TEST(TextRulesTest, RoundingSendsHalvesToTheEvenNeighbour) {
  struct Case {
    const char* name;
    float value;
    long expected;
  };
  // 2.5 and 3.5 both lie exactly halfway, and go to 2 and 4; rounding halves away from zero would
  // fail on the first. 1E10 is exact in a float but needs a long wider than 32 bits.
  const Case cases[] = {
      {"2.5", 2.5f, 2},
      {"3.5", 3.5f, 4},
      {"0.5", 0.5f, 0},
      {"1.5", 1.5f, 2},
      {"-2.5", -2.5f, -2},
      {"-3.5", -3.5f, -4},
      {"2.4", 2.4f, 2},
      {"2.6", 2.6f, 3},
      {"-0.4", -0.4f, 0},
      {"77", 77.0f, 77},
      {"1E10", 1e10f, 10000000000L},
  };
  for (const Case& testCase : cases)
    EXPECT_EQ(roundHalfEven(testCase.value), testCase.expected) << testCase.name;
}

TEST(TextRulesTest, NumbersShowASignPlaceSevenDigitsAndABlank) {
  struct Case {
    const char* name;
    // Whole numbers such as 12345678 may stand in the braces without an f only because a float
    // holds them exactly; otherwise the conversion would be narrowing and not compile.
    float value;
    const char* expected;
  };
  // Below 1 the form depends on the places needed after the point: 1e-7 has one digit and exponent
  // -7, so 7 - 1 + 1 = 7 places and stays fixed, while 0.01234567 has seven digits and exponent
  // -2, so 2 - 1 + 7 = 8 places and turns to the exponent form. From 1 up only the exponent
  // decides: ten million has exponent 7, one too many for the plain form.
  const Case cases[] = {
      {"whole", 12, " 12 "},
      {"zero", 0, " 0 "},
      {"negative zero", -0.0f, " 0 "},
      {"negative", -1, "-1 "},
      {"half", 2.5f, " 2.5 "},
      {"fraction below one", 0.5f, " .5 "},
      {"negative fraction", -0.25f, "-.25 "},
      {"seven digits rounded", 1234.5678f, " 1234.568 "},
      {"a third", 1.0f / 3, " .3333333 "},
      {"two thirds rounds up", 2.0f / 3, " .6666667 "},
      {"binary tenth", 0.1f, " .1 "},
      {"largest plain whole number", 9999999, " 9999999 "},
      {"large negative whole number", -9999999, "-9999999 "},
      {"ten million", 1e7f, " 1E+07 "},
      {"eight digits", 12345678, " 1.234568E+07 "},
      {"largest single", 3.4028235e38f, " 3.402823E+38 "},
      {"seven places after the point", 1e-7f, " .0000001 "},
      {"too many places after the point", 0.01234567f, " 1.234567E-02 "},
      {"tiny", 1e-8f, " 1E-08 "},
      {"tiny negative", -1.5e-10f, "-1.5E-10 "},
      {"hundred", 100, " 100 "},
  };
  for (const Case& testCase : cases)
    EXPECT_EQ(formatNumber(testCase.value), testCase.expected) << testCase.name;
}

// Counts and line numbers keep every digit, where the single-precision format would round
// them or turn to the exponent form; below ten million the two agree.
TEST(TextRulesTest, WholeNumbersAreExactAtAnySize) {
  struct Case {
    long long value;
    const char* expected;
  };
  // The most negative value is written as a subtraction because its magnitude,
  // 9223372036854775808, does not fit a long long literal.
  const Case cases[] = {
      {0, " 0 "},
      {1, " 1 "},
      {9999999, " 9999999 "},
      {10000000, " 10000000 "},
      {16777217, " 16777217 "},  // the first whole number a float cannot hold
      {123456789012LL, " 123456789012 "},
      {-42, "-42 "},
      {-9223372036854775807LL - 1, "-9223372036854775808 "},
  };
  for (const Case& testCase : cases)
    EXPECT_EQ(formatWholeNumber(testCase.value), testCase.expected) << testCase.value;
  // These values stay within seven digits, below 2^24, so the cast to float loses nothing and both
  // formatters must give the same text.
  for (long long value : {0LL, 1LL, 12LL, 999LL, 65535LL, 1234567LL, 9999999LL, -1LL, -9999999LL})
    EXPECT_EQ(formatWholeNumber(value), formatNumber(static_cast<float>(value))) << value;
}

TEST(TextRulesTest, UpperCasingTakesTheLettersThatHaveBothFormsInTheCodePage) {
  struct Case {
    const char* name;
    std::string text, expected;
  } cases[] = {
      {"a to z, and nothing else of ASCII", "abz{`AZ09 m", "ABZ{`AZ09 M"},
      {"the eight accented pairs", "\x81\x82\x84\x86\x87\x91\x94\xa4",
       "\x9a\x90\x8e\x8f\x80\x92\x99\xa5"},
      {"upper-case forms stay", "\x9a\x90\x8e\x8f\x80\x92\x99\xa5",
       "\x9a\x90\x8e\x8f\x80\x92\x99\xa5"},
      {"letters without an upper-case form stay (a circumflex, a grave, e grave, y diaeresis, "
       "a acute, sigma)",
       "\x83\x85\x8a\x98\xa0\xe5", "\x83\x85\x8a\x98\xa0\xe5"},
      {"caf\x82.zip", "caf\x82.zip", "CAF\x90.ZIP"},
      {"empty", "", ""},
  };
  for (const Case& testCase : cases)
    EXPECT_EQ(upperCase(testCase.text), testCase.expected) << testCase.name;
  // Both sides are upper-cased before comparing: 0x82 becomes 0x90, and 0x90 stays as it is.
  EXPECT_TRUE(sameIgnoringCase("caf\x82.zip", "CAF\x90.ZIP"));
  // The lengths are equal, so the letters decide: 0x85 has no pair in the table, stays itself and
  // does not match a plain A.
  EXPECT_FALSE(sameIgnoringCase("caf\x85.zip", "CAFA.ZIP"));
}

TEST(TextRulesTest, TextAnswers) {
  struct Case {
    const char* name;
    std::string answer;
    std::optional<std::string> expected;  // nothing: the answer must be redone
  };
  // Blanks, tabs and line feeds are skipped in front, but only blanks are cut at the end, which is
  // why a trailing tab stays. A comma refuses the answer only outside quotes, and a quote opens a
  // quoted answer only when it comes first after the skipped characters. Without a closing quote
  // the rest is taken as it stands, last blank included.
  const Case cases[] = {
      {"plain", "MASTER.DIR", "MASTER.DIR"},
      {"blanks around", "   name   ", "name"},
      {"tabs and line feeds before", "\t\n \tname", "name"},
      {"blanks inside stay", "a b  c ", "a b  c"},
      {"trailing tab stays", "name\t", "name\t"},
      {"only blanks", "    ", ""},
      {"empty", "", ""},
      {"comma", "one,two", std::nullopt},
      {"comma at the end", "one,", std::nullopt},
      {"quoted with comma and blank", "\"one, two\"", "one, two"},
      {"quoted keeps its blanks", "  \"  x  \"", "  x  "},
      {"blanks after the closing quote", "\"one, two\"   ", "one, two"},
      {"text after the closing quote", "\"one\" two", std::nullopt},
      {"comma after the closing quote", "\"one\",two", std::nullopt},
      {"no closing quote", "\"one, two ", "one, two "},
      {"empty quotes", "\"\"", ""},
      {"quote inside a plain answer", "ab\"c", "ab\"c"},
  };
  // The optionals are compared whole, so an accepted empty text and a refused answer do not pass
  // for each other.
  for (const Case& testCase : cases)
    EXPECT_EQ(parseTextAnswer(testCase.answer), testCase.expected) << testCase.name;
}

TEST(TextRulesTest, NumberAnswers) {
  using Status = NumberAnswerStatus;
  struct Case {
    const char* name;
    std::string answer;
    Status status;
    float value;
  };
  // The parser checks the form itself before strtof sees the text, so 0x10 and inf, which strtof
  // would accept, are redone. D is passed on as e, making 1D2 read as 100. 1E-50 falls to 0 and is
  // still ok, while 1E39 exceeds the largest float, about 3.4E38, and is an overflow.
  const Case cases[] = {
      {"empty is zero", "", Status::ok, 0},
      {"blanks are zero", "   ", Status::ok, 0},
      {"whole", "2", Status::ok, 2},
      {"blanks around", "  3  ", Status::ok, 3},
      {"fraction", "2.5", Status::ok, 2.5f},
      {"point and zero", "1.0", Status::ok, 1},
      {"leading zero", "01", Status::ok, 1},
      {"exponent E", "1E0", Status::ok, 1},
      {"exponent e", "1e2", Status::ok, 100},
      {"exponent D", "1D2", Status::ok, 100},
      {"exponent d with sign", "25d-1", Status::ok, 2.5f},
      {"exponent with plus", "1E+3", Status::ok, 1000},
      {"minus", "-1", Status::ok, -1},
      {"plus", "+4", Status::ok, 4},
      {"point first", ".5", Status::ok, 0.5f},
      {"point last", "5.", Status::ok, 5},
      {"largest single", "3.4E38", Status::ok, 3.4e38f},
      {"underflow is zero", "1E-50", Status::ok, 0},
      {"letters", "abc", Status::redo, 0},
      {"two numbers", "1,2", Status::redo, 0},
      {"digits then a letter", "12a", Status::redo, 0},
      {"blank inside", "1 2", Status::redo, 0},
      {"point alone", ".", Status::redo, 0},
      {"sign alone", "-", Status::redo, 0},
      {"exponent without digits", "1E", Status::redo, 0},
      {"exponent without mantissa", "E5", Status::redo, 0},
      {"two signs", "+-1", Status::redo, 0},
      {"hexadecimal", "0x10", Status::redo, 0},
      {"infinity word", "inf", Status::redo, 0},
      {"too large", "1E39", Status::overflow, 0},
      {"too large negative", "-1E39", Status::overflow, 0},
      {"too large for any float", "1D400", Status::overflow, 0},
      {"forty-one digits", std::string(41, '9'), Status::overflow, 0},
  };
  for (const Case& testCase : cases) {
    NumberAnswer answer = parseNumberAnswer(testCase.answer);
    EXPECT_EQ(answer.status, testCase.status) << testCase.name;
    // Only an accepted answer has a value worth comparing; for redo and overflow the status is the
    // result.
    if (testCase.status == Status::ok) {
      EXPECT_EQ(answer.value, testCase.value) << testCase.name;
    }
  }
}

}  // namespace
