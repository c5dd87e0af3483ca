// Fuzzes the code page 437 conversions: every byte goes to one character and back, its UTF-8
// form is that character's, a typed glyph is decoded to its byte, and any character the
// table has maps back to the byte that shows it.
//
// Input: bytes of code page 437 text; taken three at a time, also Unicode characters.
#include <optional>
#include <string>
#include <string_view>

#include "base/cp437.h"
#include "fuzz/fuzz_check.h"
#include "shell/key_decoder.h"

namespace {

constexpr char32_t lastCharacter = 0x10ffff;

bool isSurrogate(char32_t c) {
  return c >= 0xd800 && c <= 0xdfff;
}

// A plain UTF-8 reader for one well-formed character of the shortest form; nothing for any
// other bytes.
std::optional<char32_t> readOneCharacter(std::string_view bytes) {
  if (bytes.empty()) return std::nullopt;
  auto lead = static_cast<unsigned char>(bytes[0]);
  std::size_t length = lead < 0x80 ? 1 : lead >= 0xf0 ? 4 : lead >= 0xe0 ? 3 : lead >= 0xc0 ? 2 : 0;
  if (length == 0 || lead >= 0xf8 || bytes.size() != length) return std::nullopt;
  char32_t c = length == 1 ? lead : lead & (0x7f >> length);
  for (std::size_t i = 1; i < length; ++i) {
    auto next = static_cast<unsigned char>(bytes[i]);
    if ((next & 0xc0) != 0x80) return std::nullopt;
    c = (c << 6) | (next & 0x3f);
  }
  const char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (c < smallest[length] || c > lastCharacter || isSurrogate(c)) return std::nullopt;
  return c;
}

void checkByte(unsigned char byte) {
  auto where = [&] { return shownBytes(std::string(1, static_cast<char>(byte))); };
  char32_t character = cp437ToUnicode(byte);
  std::string_view utf8 = cp437Utf8(byte);
  std::optional<char32_t> read = readOneCharacter(utf8);
  checkRule(read && *read == character, "a byte's UTF-8 is its character's", where);
  std::string appended;
  appendUtf8(appended, character);
  checkRule(appended == utf8, "appendUtf8 writes a byte's character as cp437Utf8 does", where);

  // Byte 0 shows as a blank, and a blank is byte 32.
  std::optional<unsigned char> back = unicodeToCp437(character);
  checkRule(back && *back == (byte == 0 ? ' ' : byte), "a byte's character maps back to it", where);

  // Typed, the glyph is the byte; the pictures of control bytes are refused, since as keys
  // they would be control keys.
  DecodedKey typed = decodeKey(utf8, 127, false);
  unsigned char expected = byte == 0 ? ' ' : byte;
  if (expected < 0x20 || expected == 0x7f) {
    checkRule(typed.status == DecodeStatus::refused && typed.consumed == utf8.size(),
              "a typed picture of a control byte is refused", where);
  } else {
    checkRule(typed.status == DecodeStatus::key && typed.consumed == utf8.size() &&
                  typed.key == std::string(1, static_cast<char>(expected)),
              "a typed glyph is its byte", where);
  }
}

void checkCharacter(char32_t character) {
  if (character > lastCharacter || isSurrogate(character)) return;
  std::string utf8;
  appendUtf8(utf8, character);
  std::optional<char32_t> read = readOneCharacter(utf8);
  checkRule(read && *read == character, "appendUtf8 writes the shortest well-formed form",
            [&] { return shownBytes(utf8); });
  if (std::optional<unsigned char> byte = unicodeToCp437(character)) {
    checkRule(*byte != 0, "no character maps to byte 0", [&] { return shownBytes(utf8); });
    checkRule(cp437ToUnicode(*byte) == character, "a mapped character is its byte's",
              [&] { return shownBytes(utf8); });
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::string joined;
  for (unsigned char byte : bytes) {
    checkByte(byte);
    joined += cp437Utf8(byte);
  }
  checkRule(cp437ToUtf8(bytes) == joined, "a text's UTF-8 is that of its bytes in turn");
  for (std::size_t i = 0; i + 3 <= size; i += 3)
    checkCharacter(static_cast<char32_t>(data[i]) << 16 | static_cast<char32_t>(data[i + 1]) << 8 |
                   data[i + 2]);
  return 0;
}
