/*
 * Checks how decodeKey splits raw terminal bytes into keys, one call at a time. Most tests are
 * tables of input bytes and expected text: decodeAll calls the decoder until the bytes run out and
 * joins the results with "|", while describe turns unprintable key values into readable words. The
 * test for unfinished sequences calls decodeKey directly, because decodeAll hides needMore by
 * asking again as if the terminal had gone silent.
 */
#include "shell/key_decoder.h"

#include <gtest/gtest.h>

#include <string>

#include "shell/keys.h"

namespace {

// Extended keys become their scan code in decimal, so keyUp (a zero byte and 72) reads "scan72"
// and keyEscape reads "ctrl27". Printable characters and DEL come back unchanged.
std::string describe(const std::string& key) {
  if (key.size() == 2 && key[0] == '\0')
    return "scan" + std::to_string(static_cast<unsigned char>(key[1]));
  // The cast matters where char is signed: byte 130 would be -126, pass as less than 0x20 and be
  // taken for a control key.
  if (key.size() == 1 && static_cast<unsigned char>(key[0]) < 0x20)
    return "ctrl" + std::to_string(static_cast<unsigned char>(key[0]));
  if (key.size() == 1 && static_cast<unsigned char>(key[0]) >= 0x80)
    return "byte" + std::to_string(static_cast<unsigned char>(key[0]));
  return key;
}

// Decodes all the bytes as one burst followed by silence: keys by name, "!" for a refusal.
std::string decodeAll(std::string_view bytes, unsigned char erase = 127) {
  std::string out;
  while (!bytes.empty()) {
    DecodedKey k = decodeKey(bytes, erase, false);
    // The first call allows for more bytes to come. Only when the decoder wants them is it asked
    // again with silence, so a lone ESC ends as the Escape key.
    if (k.status == DecodeStatus::needMore) k = decodeKey(bytes, erase, true);
    EXPECT_GT(k.consumed, 0u);
    // EXPECT_GT records a failure but does not stop, so without this break a decoder that consumes
    // nothing would loop for ever.
    if (k.consumed == 0) break;
    // Bytes consumed with neither a key nor a refusal leave no trace: "a", NUL, "b" gives "a|b".
    if (k.status == DecodeStatus::key) out += (out.empty() ? "" : "|") + describe(k.key);
    if (k.status == DecodeStatus::refused) out += out.empty() ? "!" : "|!";
    bytes.remove_prefix(k.consumed);
  }
  return out;
}

// Uses the same wording and separator as decodeAll, so the two strings compare directly:
// names({keyHome, keyEnd}) is "scan71|scan79".
std::string names(std::initializer_list<std::string> keys) {
  std::string out;
  for (const auto& key : keys) out += (out.empty() ? "" : "|") + describe(key);
  return out;
}

TEST(KeyDecoder, KnowsTheUsualSequences) {
  const struct {
    const char* name;
    // A std::string, not a char pointer, because the NUL row has a zero byte inside, where a
    // pointer's text would end.
    std::string bytes;
    std::string keys;
  } cases[] = {
      {"arrows, CSI", "\x1b[A\x1b[B\x1b[C\x1b[D", names({keyUp, keyDown, keyRight, keyLeft})},
      {"arrows, SS3", "\x1bOA\x1bOB\x1bOC\x1bOD", names({keyUp, keyDown, keyRight, keyLeft})},
      {"home in four forms", "\x1b[H\x1bOH\x1b[1~\x1b[7~",
       names({keyHome, keyHome, keyHome, keyHome})},
      {"end in four forms", "\x1b[F\x1bOF\x1b[4~\x1b[8~", names({keyEnd, keyEnd, keyEnd, keyEnd})},
      {"insert and delete", "\x1b[2~\x1b[3~", names({keyInsert, keyDelete})},
      {"page up and down", "\x1b[5~\x1b[6~", names({keyPageUp, keyPageDown})},
      {"F1 to F4, SS3", "\x1bOP\x1bOQ\x1bOR\x1bOS",
       names({functionKey(1), functionKey(2), functionKey(3), functionKey(4)})},
      {"F1 to F5, numbered form", "\x1b[11~\x1b[12~\x1b[13~\x1b[14~\x1b[15~",
       names({functionKey(1), functionKey(2), functionKey(3), functionKey(4), functionKey(5)})},
      {"F1 to F5, Linux console", "\x1b[[A\x1b[[B\x1b[[C\x1b[[D\x1b[[E",
       names({functionKey(1), functionKey(2), functionKey(3), functionKey(4), functionKey(5)})},
      {"F6 to F12", "\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~\x1b[23~\x1b[24~",
       names({functionKey(6), functionKey(7), functionKey(8), functionKey(9), functionKey(10),
              functionKey(11), functionKey(12)})},
      {"modifiers are dropped", "\x1b[1;5C\x1b[3;2~\x1b[1;2H\x1b[1;2P",
       names({keyRight, keyDelete, keyHome, functionKey(1)})},
      {"unknown sequences give no key", "\x1b[200~a\x1b[Z\x1bOx", "a"},
      {"lone ESC after the timeout", "\x1b", names({keyEscape})},
      {"ESC and a letter is Alt and the letter", "\x1bx", names({altKey('x')})},
      {"ESC [ cut short", "\x1b[", names({keyEscape, "["})},
      {"Enter is CR or LF", "\r\n", names({keyEnter, keyEnter})},
      {"Backspace as DEL and BS", "\x7f\b", names({keyBackspace, keyBackspace})},
      {"Ctrl-C and Tab pass through", "\x03\t", names({keyCtrlC, keyTab})},
      {"NUL gives no key", std::string("a\0b", 3), "a|b"},
      {"typed text", "Ab 1,", "A|b| |1|,"},
  };
  for (const auto& testCase : cases)
    EXPECT_EQ(decodeAll(testCase.bytes), testCase.keys) << testCase.name;
}

// The number of "!" shows how much one refusal consumes: the euro's three bytes give one, the
// overlong pair gives two, and a lead byte cut short by "a" is refused alone, leaving the letter
// as a key.
TEST(KeyDecoder, TypedCharactersBecomeCodePage437) {
  const struct {
    const char* name;
    // Some literals are split because a hex escape takes in every hex digit after it: "\x80a"
    // would be read as one escape.
    const char* bytes;
    std::string keys;
  } cases[] = {
      {"e acute", "\xc3\xa9", "byte130"},
      {"sharp s", "\xc3\x9f", "byte225"},
      {"small square", "\xe2\x96\xa0", "byte254"},
      {"pound", "\xc2\xa3", "byte156"},
      {"euro is refused", "\xe2\x82\xac", "!"},
      {"emoji is refused", "\xf0\x9f\x98\x80", "!"},
      {"heart would be Ctrl-C: refused", "\xe2\x99\xa5", "!"},
      {"house would be DEL: refused", "\xe2\x8c\x82", "!"},
      {"stray continuation byte",
       "\x80"
       "a",
       "!|a"},
      {"overlong form", "\xc0\xaf", "!|!"},
      {"cut short by a letter",
       "\xc3"
       "a",
       "!|a"},
      {"cut short at the end", "\xe2\x96", "!"},
  };
  for (const auto& testCase : cases)
    EXPECT_EQ(decodeAll(testCase.bytes), testCase.keys) << testCase.name;
}

TEST(KeyDecoder, WaitsForTheRestOfASequence) {
  const struct {
    const char* name;
    std::string_view bytes;
  } cases[] = {
      {"lone ESC", "\x1b"},
      {"ESC [", "\x1b["},
      {"ESC [ digit", "\x1b[2"},
      {"ESC O", "\x1bO"},
      {"ESC [ [", "\x1b[["},
      {"modifier half sent", "\x1b[1;"},
      {"half a character", "\xc3"},
      {"two thirds of a character", "\xe2\x96"},
      {"Alt and half a character", "\x1b\xc3"},
  };
  for (const auto& testCase : cases) {
    DecodedKey k = decodeKey(testCase.bytes, 127, false);
    EXPECT_EQ(k.status, DecodeStatus::needMore) << testCase.name;
    // Nothing may be consumed while waiting, so that the caller can offer the same bytes again
    // with the rest added: "\x1b[1;" completed by "5C" is the right arrow.
    EXPECT_EQ(k.consumed, 0u) << testCase.name;
  }
  // With no bytes at all, even silence gives no key.
  DecodedKey k = decodeKey("", 127, true);
  EXPECT_EQ(k.status, DecodeStatus::needMore) << "nothing typed";
}

// ESC and the character that came with it: Alt typed with the character. Letters and digits
// give the PC's Alt keys; other characters give no key, and never an Esc that would clear
// the answer.
TEST(KeyDecoder, EscapeWithACharacterIsAnAltKey) {
  const struct {
    const char* name;
    std::string bytes;
    // An empty result shows that the whole character went with its ESC: had only ESC been
    // consumed, the accented letter would appear as "byte130" and the euro as "!".
    std::string keys;
  } cases[] = {
      {"Alt-X", "\x1bx", "scan45"},
      {"Alt-X with Shift", "\x1bX", "scan45"},
      {"Alt-Q, Alt-A and Alt-M",
       "\x1bq\x1b"
       "a\x1bm",
       "scan16|scan30|scan50"},
      {"Alt-1 and Alt-0",
       "\x1b"
       "1\x1b"
       "0",
       "scan120|scan129"},
      {"Alt and a full stop", "\x1b.", ""},
      {"Alt and Enter", "\x1b\r", ""},
      {"Alt and Backspace", "\x1b\x7f", ""},
      {"Alt and an accented letter", "\x1b\xc3\xa9", ""},
      {"Alt and a character the set lacks", "\x1b\xe2\x82\xac", ""},
      {"the key after it is its own", "\x1bxa", "scan45|a"},
      {"Esc twice", "\x1b\x1b", names({keyEscape, keyEscape})},
  };
  for (const auto& testCase : cases)
    EXPECT_EQ(decodeAll(testCase.bytes), testCase.keys) << testCase.name;
  // The PC's scan codes run along the rows of its keyboard.
  const struct {
    const char* letters;
    int first;
  } rows[] = {{"qwertyuiop", 16}, {"asdfghjkl", 30}, {"zxcvbnm", 44}};
  // Holds altKey itself to the keyboard rows, without the decoder. The letter at place i has code
  // first + i: "p" is at place 9 of the top row, so 16 + 9 = 25. The three rows cover all 26
  // letters.
  for (const auto& row : rows)
    for (int i = 0; row.letters[i]; ++i)
      EXPECT_EQ(describe(altKey(row.letters[i])), "scan" + std::to_string(row.first + i))
          << row.letters[i];
}

TEST(KeyDecoder, TheTerminalsEraseCharacterIsBackspace) {
  // The same byte is decoded under two erase settings: as the erase character it becomes
  // keyBackspace ("ctrl8"), otherwise it stays "ctrl21".
  EXPECT_EQ(decodeAll("\x15", 0x15), describe(keyBackspace)) << "erase set to Ctrl-U";
  EXPECT_EQ(decodeAll("\x15", 127), describe("\x15")) << "Ctrl-U otherwise";
}

}  // namespace
