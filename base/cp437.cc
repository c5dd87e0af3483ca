/*
 * Converts between code page 437 bytes and Unicode, with UTF-8 as the text form. The glyph table
 * is the single source: on first use it is expanded into ready UTF-8 strings and a sorted reverse
 * list, which later calls share read-only. Going to UTF-8 succeeds for every byte, while the way
 * back gives nullopt at the first malformed sequence or character without a byte.
 */
#include "base/cp437.h"

#include <algorithm>
#include <array>
#include <utility>

namespace {

// One row per 16 bytes. Bytes 1 to 31 and 127 are the glyphs the PC screen shows for them.
// clang-format off
constexpr char32_t glyphs[256] = {
    // 0x00: blank and the control bytes as pictures
    U' ', U'☺', U'☻', U'♥', U'♦', U'♣', U'♠', U'•', U'◘', U'○', U'◙', U'♂', U'♀', U'♪', U'♫', U'☼',
    // 0x10
    U'►', U'◄', U'↕', U'‼', U'¶', U'§', U'▬', U'↨', U'↑', U'↓', U'→', U'←', U'∟', U'↔', U'▲', U'▼',
    // 0x20 to 0x7e: plain ASCII
    U' ', U'!', U'"', U'#', U'$', U'%', U'&', U'\'', U'(', U')', U'*', U'+', U',', U'-', U'.', U'/',
    U'0', U'1', U'2', U'3', U'4', U'5', U'6', U'7', U'8', U'9', U':', U';', U'<', U'=', U'>', U'?',
    U'@', U'A', U'B', U'C', U'D', U'E', U'F', U'G', U'H', U'I', U'J', U'K', U'L', U'M', U'N', U'O',
    U'P', U'Q', U'R', U'S', U'T', U'U', U'V', U'W', U'X', U'Y', U'Z', U'[', U'\\', U']', U'^', U'_',
    U'`', U'a', U'b', U'c', U'd', U'e', U'f', U'g', U'h', U'i', U'j', U'k', U'l', U'm', U'n', U'o',
    // 0x70; 0x7f is the house
    U'p', U'q', U'r', U's', U't', U'u', U'v', U'w', U'x', U'y', U'z', U'{', U'|', U'}', U'~', U'⌂',
    // 0x80: accented letters
    U'Ç', U'ü', U'é', U'â', U'ä', U'à', U'å', U'ç', U'ê', U'ë', U'è', U'ï', U'î', U'ì', U'Ä', U'Å',
    // 0x90: more letters and currency
    U'É', U'æ', U'Æ', U'ô', U'ö', U'ò', U'û', U'ù', U'ÿ', U'Ö', U'Ü', U'¢', U'£', U'¥', U'₧', U'ƒ',
    // 0xa0: letters, ordinals, fractions, guillemets
    U'á', U'í', U'ó', U'ú', U'ñ', U'Ñ', U'ª', U'º', U'¿', U'⌐', U'¬', U'½', U'¼', U'¡', U'«', U'»',
    // 0xb0: shades and box drawing
    U'░', U'▒', U'▓', U'│', U'┤', U'╡', U'╢', U'╖', U'╕', U'╣', U'║', U'╗', U'╝', U'╜', U'╛', U'┐',
    // 0xc0
    U'└', U'┴', U'┬', U'├', U'─', U'┼', U'╞', U'╟', U'╚', U'╔', U'╩', U'╦', U'╠', U'═', U'╬', U'╧',
    // 0xd0: box drawing and blocks
    U'╨', U'╤', U'╥', U'╙', U'╘', U'╒', U'╓', U'╫', U'╪', U'┘', U'┌', U'█', U'▄', U'▌', U'▐', U'▀',
    // 0xe0: Greek letters and mathematics
    U'α', U'ß', U'Γ', U'π', U'Σ', U'σ', U'µ', U'τ', U'Φ', U'Θ', U'Ω', U'δ', U'∞', U'φ', U'ε', U'∩',
    // 0xf0; 0xfe is the small filled square, 0xff a no-break space
    U'≡', U'±', U'≥', U'≤', U'⌠', U'⌡', U'÷', U'≈', U'°', U'∙', U'·', U'√', U'ⁿ', U'²', U'■', U'\u00a0',
};
// clang-format on

struct Tables {
  std::array<std::string, 256> utf8;
  // Sorted by character for the binary search. With byte 0 left out, a space maps back only to
  // 0x20.
  std::array<std::pair<char32_t, unsigned char>, 255> reverse;  // byte 0 left out: it is a blank
};

Tables makeTables() {
  Tables t;
  for (int b = 0; b < 256; ++b) appendUtf8(t.utf8[b], glyphs[b]);
  for (int b = 1; b < 256; ++b) t.reverse[b - 1] = {glyphs[b], static_cast<unsigned char>(b)};
  std::sort(t.reverse.begin(), t.reverse.end());
  return t;
}

const Tables& tables() {
  // Built once, on the first call; the views cp437Utf8 returns point into this object, so callers
  // need not copy them.
  static const Tables t = makeTables();
  return t;
}

}  // namespace

char32_t cp437ToUnicode(unsigned char byte) {
  return glyphs[byte];
}

std::string_view cp437Utf8(unsigned char byte) {
  return tables().utf8[byte];
}

std::optional<unsigned char> unicodeToCp437(char32_t character) {
  const auto& reverse = tables().reverse;
  // Stored bytes start at 1, so pairing the character with 0 sorts before its entry and the search
  // lands on that entry, not past it.
  auto it = std::lower_bound(reverse.begin(), reverse.end(),
                             std::pair<char32_t, unsigned char>{character, 0});
  if (it == reverse.end() || it->first != character) return std::nullopt;
  return it->second;
}

void appendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    // Two bytes hold 5 + 6 bits: U+00E9 gives 0xc0 | 3 = 0xc3, then 0x80 | 0x29 = 0xa9.
    out += static_cast<char>(0xc0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3f));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xe0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (c & 0x3f));
  } else {
    out += static_cast<char>(0xf0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3f));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (c & 0x3f));
  }
}

std::string cp437ToUtf8(std::string_view bytes) {
  std::string out;
  // Where char is signed, bytes from 0x80 up are negative; the cast gives the byte value the table
  // needs.
  for (char b : bytes) out += cp437Utf8(static_cast<unsigned char>(b));
  return out;
}

// Reads one character and moves position past it. On nullopt, which also means the end of the
// text, position stays where it was, so a caller that loops must stop or advance it itself.
std::optional<char32_t> decodeUtf8(std::string_view text, std::size_t& position) {
  if (position >= text.size()) return std::nullopt;
  auto byteAt = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char lead = byteAt(position);
  if (lead < 0x80) {
    ++position;
    return lead;
  }
  // C0 and C1 would only start overlong forms, F5 to FF values past U+10FFFF.
  std::size_t length = lead >= 0xc2 && lead <= 0xdf   ? 2
                       : lead >= 0xe0 && lead <= 0xef ? 3
                       : lead >= 0xf0 && lead <= 0xf4 ? 4
                                                      : 0;
  if (length == 0) return std::nullopt;
  // The shift leaves the lead byte's payload bits: 0x1f for length 2, 0x0f for 3, 0x07 for 4.
  char32_t character = lead & (0x7f >> length);
  const char32_t least = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
  // Position is below the size here, so the subtraction cannot wrap; a sequence cut off by the end
  // of the text is refused before its bytes are read.
  if (text.size() - position < length) return std::nullopt;
  for (std::size_t k = 1; k < length; ++k) {
    unsigned char next = byteAt(position + k);
    if ((next & 0xc0) != 0x80) return std::nullopt;
    character = (character << 6) | (next & 0x3f);
  }
  // The lead byte alone does not rule these out: E0 80 80 decodes to 0, below 0x800, ED A0 80 to
  // the surrogate 0xd800, and F4 90 80 80 to 0x110000.
  if (character < least || character > 0x10ffff || (character >= 0xd800 && character <= 0xdfff))
    return std::nullopt;
  position += length;
  return character;
}

std::optional<std::string> utf8ToCp437(std::string_view text) {
  std::string out;
  // Each character takes at least one byte in and gives exactly one out, so the input size is
  // enough.
  out.reserve(text.size());
  for (std::size_t position = 0; position < text.size();) {
    std::optional<char32_t> character = decodeUtf8(text, position);
    if (!character) return std::nullopt;
    // ASCII bypasses the table, so control characters survive: a line feed stays byte 10. The
    // reverse list has only the picture glyph for that byte and would refuse U+000A. In the other
    // direction cp437ToUtf8 turns byte 10 into that picture, not into a line feed.
    if (*character < 0x80) {
      out += static_cast<char>(*character);
      continue;
    }
    std::optional<unsigned char> byte = unicodeToCp437(*character);
    if (!byte) return std::nullopt;
    out += static_cast<char>(*byte);
  }
  return out;
}
