#include "tests/support/wide_terminal.h"

#include "base/cp437.h"

namespace {

// The ranges of East Asian Width "A" in the Unicode data (EastAsianWidth.txt) that meet the
// program's character set, as the data gives them.
struct Range {
  char32_t first, last;
};
constexpr Range ambiguousRanges[] = {
    {0x00A1, 0x00A1}, {0x00A7, 0x00A8}, {0x00AA, 0x00AA}, {0x00B0, 0x00B4}, {0x00B6, 0x00BA},
    {0x00BC, 0x00BF}, {0x00C6, 0x00C6}, {0x00DE, 0x00E1}, {0x00E6, 0x00E6}, {0x00E8, 0x00EA},
    {0x00EC, 0x00ED}, {0x00F2, 0x00F3}, {0x00F7, 0x00FA}, {0x00FC, 0x00FC}, {0x0391, 0x03A1},
    {0x03A3, 0x03A9}, {0x03B1, 0x03C1}, {0x03C3, 0x03C9}, {0x2020, 0x2022}, {0x207F, 0x207F},
    {0x2190, 0x2199}, {0x221A, 0x221A}, {0x221D, 0x2220}, {0x2227, 0x222C}, {0x2248, 0x2248},
    {0x2260, 0x2261}, {0x2264, 0x2267}, {0x24EB, 0x254B}, {0x2550, 0x2573}, {0x2580, 0x258F},
    {0x2592, 0x2595}, {0x25A0, 0x25A1}, {0x25B2, 0x25B3}, {0x25BC, 0x25BD}, {0x25CB, 0x25CB},
    {0x2640, 0x2640}, {0x2642, 0x2642}, {0x2660, 0x2661}, {0x2663, 0x2665}, {0x2667, 0x266A},
};

// The length of the UTF-8 character a lead byte starts; 0 for a byte that starts none.
std::size_t characterLength(unsigned char lead) {
  return lead >= 0xf0 ? 4 : lead >= 0xe0 ? 3 : lead >= 0xc0 ? 2 : 0;
}

char32_t decode(std::string_view bytes) {
  char32_t c = static_cast<unsigned char>(bytes[0]) & (0x7f >> bytes.size());
  for (std::size_t i = 1; i < bytes.size(); ++i)
    c = (c << 6) | (static_cast<unsigned char>(bytes[i]) & 0x3f);
  return c;
}

}  // namespace

bool eastAsianAmbiguous(char32_t character) {
  for (const Range& range : ambiguousRanges)
    if (character >= range.first && character <= range.last) return true;
  return false;
}

void feedDrawingAmbiguousWide(VTerm* vt, std::string& pending, std::string_view bytes) {
  std::string input = pending + std::string(bytes);
  pending.clear();
  std::string filler;
  appendUtf8(filler, wideFiller);
  int rows = 0, columns = 0;
  vterm_get_size(vt, &rows, &columns);
  std::size_t start = 0;  // what is not yet fed
  std::size_t i = 0;
  while (i < input.size()) {
    std::size_t length = characterLength(static_cast<unsigned char>(input[i]));
    if (length == 0) {
      ++i;
      continue;
    }
    if (i + length > input.size()) break;  // the rest comes with the next piece
    std::string_view character(input.data() + i, length);
    if (!eastAsianAmbiguous(decode(character))) {
      i += length;
      continue;
    }
    vterm_input_write(vt, input.data() + start, i - start);
    VTermPos before;
    vterm_state_get_cursorpos(vterm_obtain_state(vt), &before);
    vterm_input_write(vt, character.data(), character.size());
    if (before.col < columns - 1) vterm_input_write(vt, filler.data(), filler.size());
    i += length;
    start = i;
  }
  vterm_input_write(vt, input.data() + start, i - start);
  pending = input.substr(i);
}
