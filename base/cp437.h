// The PC character set (code page 437) as this screen shows it: every byte is a glyph,
// control bytes included, so no raw control byte ever reaches the terminal.
#pragma once
#include <optional>
#include <string>
#include <string_view>

// The Unicode character shown for a byte (byte 0 shows as a blank).
char32_t cp437ToUnicode(unsigned char byte);
// The UTF-8 bytes of that character.
std::string_view cp437Utf8(unsigned char byte);
// The byte for a typed character; nothing when the character set lacks it.
std::optional<unsigned char> unicodeToCp437(char32_t character);

// Appends the UTF-8 form of a character.
void appendUtf8(std::string& out, char32_t character);
// Turns code page 437 bytes into UTF-8 text.
std::string cp437ToUtf8(std::string_view bytes);
