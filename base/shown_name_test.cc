/*
 * Runs shownName over a table of texts and compares the whole result. The cases fix both which
 * bytes become "?" and how many marks come out: a control encoded in two bytes gives one, an
 * invalid sequence one for each byte.
 */
#include "base/shown_name.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(ShownName, ShowsEveryControlAndInvalidByteAsAStandIn) {
  struct Case {
    const char* name;
    // Held with its length, since one case contains a NUL that would end a C string early.
    std::string text;
    std::string shown;
  };
  // Some literals are split after a hex escape, which would otherwise swallow the hex digits that
  // follow: "\x9b" joined to "2J" would read as \x9b2.
  const Case cases[] = {
      {"plain ASCII", "GAMES/CHESS.ZIP", "GAMES/CHESS.ZIP"},
      {"the empty text", "", ""},
      {"a blank and the printable ends", " ~!", " ~!"},
      {"UTF-8 letters and box drawing", "CAF\xc3\x89 \xe2\x95\x94 \xf0\x9f\x98\x80",
       "CAF\xc3\x89 \xe2\x95\x94 \xf0\x9f\x98\x80"},
      {"C0 controls: ESC, line feed, tab, NUL", std::string("a\x1b[2Jb\nc\td\0e", 12),
       "a?[2Jb?c?d?e"},
      {"DEL", "a\x7f", "a?"},
      {"raw C1: CSI and OSC",
       "a\x9b"
       "2J\x9d"
       "0;TITLE\x9c",
       "a?2J?0;TITLE?"},
      {"C1 encoded in UTF-8",
       "a\xc2\x9b"
       "2J\xc2\x9d"
       "0;T\xc2\x9c",
       "a?2J?0;T?"},
      {"the first and last C1", "\xc2\x80\xc2\x9f", "??"},
      {"the first character past C1", "\xc2\xa0", "\xc2\xa0"},
      {"a code page 437 byte that is no UTF-8", "CAF\x90.ZIP", "CAF?.ZIP"},
      {"a sequence cut short, each byte its stand-in", "a\xe2\x95", "a??"},
      {"an overlong ESC", "\xc0\x9b", "??"},
      {"a surrogate", "\xed\xa0\x80", "???"},
      {"past U+10FFFF", "\xf4\x90\x80\x80", "????"},
      {"a lone continuation byte", "\x80x", "?x"},
  };
  for (const Case& testCase : cases)
    EXPECT_EQ(shownName(testCase.text), testCase.shown) << testCase.name;
}

}  // namespace
