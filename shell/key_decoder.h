// The key decoder: bytes typed on the terminal to keys of the type-ahead queue
// (shell/keys.h). Pure: the caller reads the terminal and keeps the time.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

enum class DecodeStatus {
  key,       // `key` holds the key
  refused,   // a character the PC character set lacks, or broken UTF-8: beep
  ignored,   // a sequence that means no key we know (a modified key, a report)
  needMore,  // the bytes may be the start of a longer sequence: wait a little for the rest
};

struct DecodedKey {
  DecodeStatus status = DecodeStatus::needMore;
  std::string key;
  std::size_t consumed = 0;  // bytes taken from the front of the input
};

// Escape sequences wait this long for their rest; then a lone ESC is the Esc key.
constexpr int escapeTimeoutMs = 50;

// Decodes the key at the front of `bytes`. eraseCharacter is the terminal's own erase
// character (termios VERASE); it, 8 and 127 are Backspace. Enter is CR or LF. When
// `noMoreComing` is set (the timeout has passed) a started sequence is decided at once:
// a lone ESC is Esc. ESC with a character after it is that character typed with Alt (see
// altKey; other Alt characters are ignored): the caller passes bytes that arrived within the
// timeout of one another. Empty input gives needMore with nothing consumed.
DecodedKey decodeKey(std::string_view bytes, unsigned char eraseCharacter, bool noMoreComing);
