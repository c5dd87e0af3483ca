// A terminal of an East Asian locale, as far as the tests need one: it draws characters of
// ambiguous width two columns wide. libvterm has no such setting, so the output is fed to it
// with a filler character after each such character, standing for its right half.
#pragma once
#include <vterm.h>

#include <string>
#include <string_view>

// The character that stands for the right half of a wide-drawn character.
constexpr char32_t wideFiller = U'\uFFFD';

// Whether the Unicode data puts the character in East Asian Width class "A" (ambiguous).
// Only the ranges that hold a glyph of the program's character set are listed.
bool eastAsianAmbiguous(char32_t character);

// Feeds terminal output to the emulator, each ambiguous character followed by the filler
// unless it stands in the last column (a wide glyph there does not move the cursor further
// with autowrap off). `pending` keeps a character cut off at the end of one piece of output
// for the next; start it empty.
void feedDrawingAmbiguousWide(VTerm* vt, std::string& pending, std::string_view bytes);
