/*
 * Queues runs of text in s.held.texts and later copies them into s.cells in list order, so a later
 * run wins where two overlap. holdText keeps the list short by merging and dropping runs, and
 * empties it through drawHeldTexts when it is full.
 */
#include "shell/held_texts.h"

#include <cstring>

#include "shell/screen.h"

namespace {

bool sharesACell(const HeldText& held, int row, int column, std::size_t length) {
  if (held.row != row) return false;
  int end = column + static_cast<int>(length);
  int heldEnd = held.column + static_cast<int>(held.text.size());
  // Both ends are one past the last cell, so runs that merely touch share nothing: five characters
  // at column 1 end at 6, and 6 < 6 fails for a run starting at 6.
  return column < heldEnd && held.column < end;
}

}  // namespace

void holdText(Screen& s, int row, int column, std::uint8_t fg, std::uint8_t bg,
              std::string_view text) {
  std::vector<HeldText>& texts = s.held.texts;
  for (std::size_t i = texts.size(); i-- > 0;) {
    HeldText& held = texts[i];
    if (held.row == row && held.column == column && held.fg == fg && held.bg == bg) {
      if (held.text.size() <= text.size())
        held.text.assign(text);
      else
        held.text.replace(0, text.size(), text);
      return;
    }
    // Merging into anything older would put the new text underneath this run when the list is
    // drawn.
    if (sharesACell(held, row, column, text.size())) break;
  }
  // A run the new one covers whole is drawn over anyway: it need not be held (a bar
  // redrawn over its moving marks stays a few runs).
  std::erase_if(texts, [&](const HeldText& held) {
    auto start = static_cast<std::size_t>(held.column);
    return held.row == row && held.column >= column &&
           start + held.text.size() <= static_cast<std::size_t>(column) + text.size();
  });
  // Checked after the erase, which may already have made room.
  if (texts.size() >= mostHeldTexts) drawHeldTexts(s);
  texts.push_back(HeldText{row, column, fg, bg, std::string(text)});
}

void drawHeldTexts(Screen& s) {
  for (const HeldText& held : s.held.texts) {
    // Rows and columns count from 1, the cell arrays from 0.
    Cell* cell = &s.cells[held.row - 1][held.column - 1];
    for (char c : held.text) {
      cell->ch = static_cast<std::uint8_t>(c);
      cell->fg = held.fg;
      cell->bg = held.bg;
      ++cell;
    }
  }
  s.held.texts.clear();
}
