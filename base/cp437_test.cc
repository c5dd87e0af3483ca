/*
 * Checks the code page 437 conversions in both directions, from single characters up to whole
 * strings. Fixed cases sit in tables whose names go into the failure message, so a broken row can
 * be found without a debugger. Loops over the byte range feed one function's result into its
 * inverse, which ties the glyphs to the reverse lookup. Byte 0 needs care in these loops: it
 * shares the blank with byte 32, so it cannot come back as itself.
 */
#include "base/cp437.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>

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
  // The counter is an int because an unsigned char would wrap from 255 to 0 and the loop would not
  // end.
  for (int b = 0; b < 256; ++b) {
    char32_t c = cp437ToUnicode(static_cast<unsigned char>(b));
    // The second range takes in DEL and the C1 controls, 0x7f to 0x9f. It stops short of 0xa0, the
    // no-break space that byte 255 shows.
    EXPECT_FALSE(c < 0x20 || (c >= 0x7f && c < 0xa0)) << "byte " << b;
    // Values from 0x80 up are allowed here, since they are ordinary parts of a UTF-8 sequence:
    // 0x89 is the second byte of the capital E acute, C3 89.
    for (unsigned char u : cp437Utf8(static_cast<unsigned char>(b)))
      EXPECT_FALSE(u < 0x20 || u == 0x7f) << "byte " << b;
    // Byte 0 stays out of the set, or byte 32 would be reported as a repeat of its blank.
    if (b != 0) {
      EXPECT_TRUE(seen.insert(c).second) << "byte " << b << " repeats a glyph";
    }
  }
}

TEST(Cp437, TypedCharactersMapBackToTheirByte) {
  for (int b = 1; b < 256; ++b) {
    auto back = unicodeToCp437(cp437ToUnicode(static_cast<unsigned char>(b)));
    // An assertion, not an expectation: it leaves the test before the next line reads an empty
    // optional.
    ASSERT_TRUE(back.has_value()) << "byte " << b;
    EXPECT_EQ(*back, b) << "byte " << b;
  }
  EXPECT_EQ(unicodeToCp437(U' '), 32) << "a typed blank is the blank, not byte 0";
}

// The code point counts, not the byte value. Byte 27 is shown as an arrow, so the arrow maps to 27
// while the character 0x1b itself is refused.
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
    // A fresh string for each case, because appendUtf8 adds to what is already there.
    std::string out;
    appendUtf8(out, testCase.character);
    EXPECT_EQ(out, testCase.utf8) << testCase.name;
  }
  EXPECT_EQ(cp437ToUtf8("\xfe QEX \xcd"), "■ QEX ═");
}

// Refused forms would otherwise give a value: C0 AF spells the slash U+002F in two bytes, ED A0 80
// is U+D800, and F4 90 80 80 is U+110000, one past the highest.
TEST(Cp437, DecodesOnlyValidUtf8) {
  const struct {
    const char* name;
    std::string bytes;
    std::optional<char32_t> character;  // the first character, or nothing
    std::size_t length;                 // how far the position moves
  } cases[] = {
      {"ASCII", "a", U'a', 1},
      {"two bytes", "\xc3\x89x", U'\u00c9', 2},
      {"three bytes", "\xe2\x96\xa0", U'\u25a0', 3},
      {"four bytes", "\xf0\x9f\x98\x80", U'\U0001F600', 4},
      {"highest value", "\xf4\x8f\xbf\xbf", U'\U0010FFFF', 4},
      {"a byte of code page 437 alone", "\x90", std::nullopt, 0},
      {"a continuation without its lead", "\x89", std::nullopt, 0},
      {"cut short", "\xc3", std::nullopt, 0},
      {"cut short by ASCII",
       "\xe2\x96"
       "a",
       std::nullopt, 0},
      {"overlong slash", "\xc0\xaf", std::nullopt, 0},
      {"overlong three bytes", "\xe0\x80\xaf", std::nullopt, 0},
      {"surrogate", "\xed\xa0\x80", std::nullopt, 0},
      {"past U+10FFFF", "\xf4\x90\x80\x80", std::nullopt, 0},
      {"lead byte beyond F4", "\xf5\x80\x80\x80", std::nullopt, 0},
      {"nothing left", "", std::nullopt, 0},
  };
  for (const auto& testCase : cases) {
    std::size_t position = 0;
    EXPECT_EQ(decodeUtf8(testCase.bytes, position), testCase.character) << testCase.name;
    EXPECT_EQ(position, testCase.length) << testCase.name;
  }
  std::string text = "a\xc3\xa9";
  // The position is an offset into the whole text: the two bytes of the character start at 1, so
  // it ends at 3, not 2.
  std::size_t position = 1;
  EXPECT_EQ(decodeUtf8(text, position), U'\u00e9') << "from a position inside the text";
  EXPECT_EQ(position, 3u);
}

// Two texts can give the same byte: the character U+0001 passes as it is, and the smiling face
// also becomes byte 1.
TEST(Cp437, Utf8TextTurnsIntoItsBytes) {
  const struct {
    const char* name;
    std::string utf8;
    // Nothing means refused; an empty text succeeds with an empty string.
    std::optional<std::string> bytes;
  } cases[] = {
      {"ASCII as it is", "README.TXT", "README.TXT"},
      {"control bytes as they are", "a\tb\r\n", "a\tb\r\n"},
      {"accented letters", "CAF\xc3\x89 na\xc3\xafve", "CAF\x90 na\x8bve"},
      {"a picture of a control byte", "\xe2\x98\xba", "\x01"},
      {"box drawing and no-break space", "\xe2\x95\x90\xc2\xa0", "\xcd\xff"},
      {"a character the set lacks", "\xe2\x82\xac", std::nullopt},
      {"Japanese", "\xe6\x97\xa5\xe6\x9c\xac", std::nullopt},
      {"not UTF-8", "CAF\x90", std::nullopt},
      {"empty", "", ""},
  };
  for (const auto& testCase : cases)
    EXPECT_EQ(utf8ToCp437(testCase.utf8), testCase.bytes) << testCase.name;
  for (int b = 0x80; b < 256; ++b) {
    auto byte = static_cast<unsigned char>(b);
    EXPECT_EQ(utf8ToCp437(cp437Utf8(byte)), std::string(1, static_cast<char>(byte)))
        << "byte " << b << " and back";
  }
}

}  // namespace
