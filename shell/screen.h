// The screen model: 25 rows of 80 cells and the cursor. Every console primitive works on
// it alone; the terminal only shows it, and tests read it.
#pragma once
#include <cstdint>

#include "shell/held_texts.h"

constexpr int screenRows = 25;
constexpr int screenColumns = 80;
constexpr int windowRows = 24;  // rows 1 to 24 scroll; row 25 lies outside the window

struct Cell {
  std::uint8_t ch = ' ';  // code page 437 byte
  std::uint8_t fg = 7;    // 0 to 15, plus 16 when blinking
  std::uint8_t bg = 0;    // 0 to 7: only the low three bits of a background show
};

struct Screen {
  Cell cells[screenRows][screenColumns];  // cells[row - 1][column - 1]
  int row = 1;                            // cursor, counted from 1
  int column = 1;
  bool pendingWrap = false;  // a character went into column 80: the cursor waits past the end
  int fg = 7;                // current colours as set (background 0 to 15)
  int bg = 0;
  bool cursorVisible = true;  // shown while a prompt waits
  // Progress rows not yet in the cells: whatever reads or changes the cells draws them first.
  HeldTexts held;
};

inline Cell& cellAt(Screen& s, int row, int column) {
  return s.cells[row - 1][column - 1];
}
inline const Cell& cellAt(const Screen& s, int row, int column) {
  return s.cells[row - 1][column - 1];
}
