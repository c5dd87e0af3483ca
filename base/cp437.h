// The PC character set (code page 437) as this screen shows it: every byte is a glyph,
// control bytes included, so no raw control byte ever reaches the terminal.
#pragma once
#include <cstddef>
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

// The character of valid UTF-8 that starts at the position, which then moves past it.
// Nothing, and the position stays, where the bytes are not valid UTF-8: a continuation byte
// with no lead, a sequence cut short, an overlong form, a surrogate, a value past U+10FFFF.
std::optional<char32_t> decodeUtf8(std::string_view text, std::size_t& position);
// UTF-8 text in code page 437: characters below U+0080 as their own byte, every other one as
// the byte that shows it. Nothing when the text is not valid UTF-8 or holds a character the
// set lacks.
std::optional<std::string> utf8ToCp437(std::string_view text);
