// Progress rows held back: texts a step draws for every record, kept as runs of cells and
// drawn into the screen model only when something looks at it (the terminal, a key wait)
// or draws anything else. What then shows is exactly what drawing each text at once
// would have shown; drawing them a million times costs a copy of each text instead.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct Screen;

// A run of cells on one row, all in one pair of colours.
struct HeldText {
  int row = 1;
  int column = 1;
  std::uint8_t fg = 7;
  std::uint8_t bg = 0;
  std::string text;
};

struct HeldTexts {
  int holders = 0;              // steps holding their rows back; none: everything draws at once
  std::vector<HeldText> texts;  // in the order they were drawn
};

// At most this many runs are held; one more draws them all first.
constexpr std::size_t mostHeldTexts = 32;

// Holds the run. A later run at the same place in the same colours is laid over the one
// held there (a shorter one leaves the rest of the longer one standing, as on the screen)
// unless a run held after that one shares a cell with it: then it is held after them all,
// and the runs it covers whole are let go.
void holdText(Screen& s, int row, int column, std::uint8_t fg, std::uint8_t bg,
              std::string_view text);
// Draws every held run into the cells, in order, and holds none.
void drawHeldTexts(Screen& s);
