#include "shell/key_decoder.h"

#include "base/cp437.h"
#include "shell/keys.h"

namespace {

struct Sequence {
  std::string_view bytes;  // after the ESC, modifiers removed
  const std::string* key;
  int function;  // function key number when key is null
};

// The usual sequences of terminals and their emulators: CSI and SS3 forms, the numbered
// "~" forms, and the Linux console's own F1 to F5.
const Sequence sequences[] = {
    {"[A", &keyUp, 0},      {"[B", &keyDown, 0},      {"[C", &keyRight, 0},
    {"[D", &keyLeft, 0},    {"OA", &keyUp, 0},        {"OB", &keyDown, 0},
    {"OC", &keyRight, 0},   {"OD", &keyLeft, 0},      {"[H", &keyHome, 0},
    {"[F", &keyEnd, 0},     {"OH", &keyHome, 0},      {"OF", &keyEnd, 0},
    {"[1~", &keyHome, 0},   {"[7~", &keyHome, 0},     {"[4~", &keyEnd, 0},
    {"[8~", &keyEnd, 0},    {"[2~", &keyInsert, 0},   {"[3~", &keyDelete, 0},
    {"[5~", &keyPageUp, 0}, {"[6~", &keyPageDown, 0}, {"OP", nullptr, 1},
    {"OQ", nullptr, 2},     {"OR", nullptr, 3},       {"OS", nullptr, 4},
    {"[P", nullptr, 1},     {"[Q", nullptr, 2},       {"[R", nullptr, 3},
    {"[S", nullptr, 4},     {"[11~", nullptr, 1},     {"[12~", nullptr, 2},
    {"[13~", nullptr, 3},   {"[14~", nullptr, 4},     {"[15~", nullptr, 5},
    {"[17~", nullptr, 6},   {"[18~", nullptr, 7},     {"[19~", nullptr, 8},
    {"[20~", nullptr, 9},   {"[21~", nullptr, 10},    {"[23~", nullptr, 11},
    {"[24~", nullptr, 12},  {"[[A", nullptr, 1},      {"[[B", nullptr, 2},
    {"[[C", nullptr, 3},    {"[[D", nullptr, 4},      {"[[E", nullptr, 5},
};

DecodedKey make(DecodeStatus status, std::string key, std::size_t consumed) {
  return DecodedKey{status, std::move(key), consumed};
}

DecodedKey lookUp(std::string_view normalised, std::size_t consumed) {
  for (const Sequence& s : sequences) {
    if (s.bytes != normalised) continue;
    return make(DecodeStatus::key, s.key ? *s.key : functionKey(s.function), consumed);
  }
  return make(DecodeStatus::ignored, "", consumed);
}

// ESC [ parameters final. Keys with modifiers ("1;5C", "3;2~") count as the plain key.
DecodedKey decodeCsi(std::string_view bytes, bool noMoreComing) {
  if (bytes.size() >= 3 && bytes[2] == '[') {  // the Linux console's F1 to F5
    if (bytes.size() < 4)
      return noMoreComing ? make(DecodeStatus::key, keyEscape, 1)
                          : make(DecodeStatus::needMore, "", 0);
    return lookUp(bytes.substr(1, 3), 4);
  }
  std::size_t end = 2;
  while (end < bytes.size() && static_cast<unsigned char>(bytes[end]) >= 0x20 &&
         static_cast<unsigned char>(bytes[end]) <= 0x3f)
    ++end;
  if (end == bytes.size())
    return noMoreComing ? make(DecodeStatus::key, keyEscape, 1)
                        : make(DecodeStatus::needMore, "", 0);
  unsigned char final = bytes[end];
  if (final < 0x40 || final > 0x7e) return make(DecodeStatus::ignored, "", end);  // broken
  std::string_view params = bytes.substr(2, end - 2);
  params = params.substr(0, params.find(';'));
  std::string normalised = "[";
  if (!(params == "1" && final != '~')) normalised += params;
  normalised += static_cast<char>(final);
  return lookUp(normalised, end + 1);
}

// A UTF-8 character, mapped to the PC character set.
DecodedKey decodeUtf8(std::string_view bytes, bool noMoreComing) {
  unsigned char lead = bytes[0];
  std::size_t length = lead >= 0xf0 && lead <= 0xf4 ? 4 : lead >= 0xe0 ? 3 : lead >= 0xc2 ? 2 : 0;
  if (lead > 0xf4 || length == 0) return make(DecodeStatus::refused, "", 1);
  char32_t c = lead & (0x3f >> (length - 1));
  for (std::size_t i = 1; i < length; ++i) {
    if (i >= bytes.size())
      return noMoreComing ? make(DecodeStatus::refused, "", i)
                          : make(DecodeStatus::needMore, "", 0);
    unsigned char next = bytes[i];
    if ((next & 0xc0) != 0x80) return make(DecodeStatus::refused, "", i);
    c = (c << 6) | (next & 0x3f);
  }
  bool overlong = (length == 3 && c < 0x800) || (length == 4 && c < 0x10000);
  if (overlong || c > 0x10ffff || (c >= 0xd800 && c <= 0xdfff))
    return make(DecodeStatus::refused, "", length);
  // The pictures of control bytes are refused too: as keys they would read as control
  // keys (a typed heart would be Ctrl-C).
  auto byte = unicodeToCp437(c);
  if (!byte || *byte < 0x20 || *byte == 0x7f) return make(DecodeStatus::refused, "", length);
  return make(DecodeStatus::key, std::string(1, static_cast<char>(*byte)), length);
}

}  // namespace

DecodedKey decodeKey(std::string_view bytes, unsigned char eraseCharacter, bool noMoreComing) {
  if (bytes.empty()) return make(DecodeStatus::needMore, "", 0);
  unsigned char b = bytes[0];
  if (b == 0x1b) {
    if (bytes.size() == 1)
      return noMoreComing ? make(DecodeStatus::key, keyEscape, 1)
                          : make(DecodeStatus::needMore, "", 0);
    if (bytes[1] == '[') return decodeCsi(bytes, noMoreComing);
    if (bytes[1] == 'O') {
      if (bytes.size() == 2)
        return noMoreComing ? make(DecodeStatus::key, keyEscape, 1)
                            : make(DecodeStatus::needMore, "", 0);
      return lookUp(bytes.substr(1, 2), 3);
    }
    if (bytes[1] == 0x1b) return make(DecodeStatus::key, keyEscape, 1);  // Esc typed twice
    // ESC and a character that came with it is the character typed with Alt: the PC's Alt
    // key for a letter or digit, no key for anything else. Esc alone clears an answer, so a
    // slip of the Alt key must not.
    if (static_cast<unsigned char>(bytes[1]) >= 0x80) {
      DecodedKey character = decodeUtf8(bytes.substr(1), noMoreComing);
      if (character.status == DecodeStatus::needMore) return character;
      return make(DecodeStatus::ignored, "", 1 + character.consumed);
    }
    std::string alt = altKey(bytes[1]);
    return alt.empty() ? make(DecodeStatus::ignored, "", 2) : make(DecodeStatus::key, alt, 2);
  }
  if (b == eraseCharacter || b == 8 || b == 127) return make(DecodeStatus::key, keyBackspace, 1);
  if (b == '\r' || b == '\n') return make(DecodeStatus::key, keyEnter, 1);
  if (b == 0) return make(DecodeStatus::ignored, "", 1);  // would read as an extended key
  if (b < 0x80) return make(DecodeStatus::key, std::string(1, static_cast<char>(b)), 1);
  return decodeUtf8(bytes, noMoreComing);
}
