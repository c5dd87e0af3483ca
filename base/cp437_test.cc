#include "base/cp437.h"

#include <gtest/gtest.h>

#include <set>

namespace {

struct GlyphCase {
  const char* name;
  unsigned char byte;
  const char* utf8;
};

TEST(Cp437, ShowsTheGlyphsOfThePcScreen) {
  const GlyphCase cases[] = {
      {"zero is a blank", 0, " "},
      {"smiling face", 1, "☺"},
      {"bell as a dot", 7, "•"},
      {"backspace as a box", 8, "◘"},
      {"line feed", 10, "◙"},
      {"carriage return as a note", 13, "♪"},
      {"escape as an arrow", 27, "←"},
      {"Ctrl-Z as an arrow", 26, "→"},
      {"blank", 32, " "},
      {"letter", 'A', "A"},
      {"tilde", 126, "~"},
      {"house", 127, "⌂"},
      {"C cedilla", 128, "Ç"},
      {"left guillemet", 174, "«"},
      {"right guillemet", 175, "»"},
      {"light shade", 176, "░"},
      {"double horizontal", 205, "═"},
      {"full block", 219, "█"},
      {"alpha", 224, "α"},
      {"sharp s", 225, "ß"},
      {"small square", 254, "■"},
      {"no-break space", 255, "\u00a0"},
  };
  for (const auto& testCase : cases)
    EXPECT_EQ(cp437Utf8(testCase.byte), testCase.utf8) << testCase.name;
}

TEST(Cp437, NoByteReachesTheTerminalAsAControlCharacter) {
  std::set<char32_t> seen;
  for (int b = 0; b < 256; ++b) {
    char32_t c = cp437ToUnicode(static_cast<unsigned char>(b));
    EXPECT_FALSE(c < 0x20 || (c >= 0x7f && c < 0xa0)) << "byte " << b;
    for (unsigned char u : cp437Utf8(static_cast<unsigned char>(b)))
      EXPECT_FALSE(u < 0x20 || u == 0x7f) << "byte " << b;
    if (b != 0) {
      EXPECT_TRUE(seen.insert(c).second) << "byte " << b << " repeats a glyph";
    }
  }
}

TEST(Cp437, TypedCharactersMapBackToTheirByte) {
  for (int b = 1; b < 256; ++b) {
    auto back = unicodeToCp437(cp437ToUnicode(static_cast<unsigned char>(b)));
    ASSERT_TRUE(back.has_value()) << "byte " << b;
    EXPECT_EQ(*back, b) << "byte " << b;
  }
  EXPECT_EQ(unicodeToCp437(U' '), 32) << "a typed blank is the blank, not byte 0";
}

TEST(Cp437, CharactersTheSetLacksAreRefused) {
  const struct {
    const char* name;
    char32_t character;
  } cases[] = {
      {"euro sign", U'€'},         {"a with macron", U'ā'}, {"emoji", U'\U0001F600'},
      {"control character", 0x1b}, {"C1 control", 0x85},    {"Cyrillic", U'Ж'},
  };
  for (const auto& testCase : cases)
    EXPECT_FALSE(unicodeToCp437(testCase.character).has_value()) << testCase.name;
}

TEST(Cp437, Utf8EncodingCoversEveryLength) {
  const struct {
    const char* name;
    char32_t character;
    const char* utf8;
  } cases[] = {
      {"one byte", U'a', "a"},
      {"two bytes", U'é', "\xc3\xa9"},
      {"three bytes", U'■', "\xe2\x96\xa0"},
      {"four bytes", U'\U0001F600', "\xf0\x9f\x98\x80"},
  };
  for (const auto& testCase : cases) {
    std::string out;
    appendUtf8(out, testCase.character);
    EXPECT_EQ(out, testCase.utf8) << testCase.name;
  }
  EXPECT_EQ(cp437ToUtf8("\xfe QEX \xcd"), "■ QEX ═");
}

}  // namespace
