// The renderer: from what the terminal shows and what the screen model wants, the ECMA-48
// bytes that make the terminal show the model. Pure: no terminal is touched here.
#pragma once
#include <string>

#include "shell/screen.h"

struct RenderCapabilities {
  // Bright foregrounds as SGR 90-97; when false (the Linux console) as bold with 30-37.
  bool brightColors = true;
};

// A record of what the terminal shows. Unknown parts are redrawn or re-sent.
struct ShownScreen {
  Cell cells[screenRows][screenColumns];  // a cell with fg unknownColor is unknown
  int row = 0;                            // the terminal's cursor, 0 when unknown
  int column = 0;
  int fg = -1;  // current SGR state as model colours (fg with 16 for blink, bg 0 to 7); -1 unknown
  int bg = -1;
  int cursorVisible = -1;  // 1 shown, 0 hidden, -1 unknown
};

constexpr std::uint8_t unknownColor = 0xff;

// Forgets everything, so that the next render sends every cell, the colours and the cursor.
void forgetShown(ShownScreen& shown);

// The bytes that bring the terminal from `shown` to `wanted`: only changed cells, short
// cursor moves and colour changes, then the cursor where the model has it (a pending wrap
// shows in column 80) and shown or hidden. Records the result in `shown`.
// Assumes autowrap is off, so a cell in the last column never scrolls the terminal. After a
// glyph of ambiguous width the cursor is placed absolutely and the cell after it drawn too,
// whatever width the terminal gives the glyph.
// A terminal of fewer rows than the model (24) shows only its first `rows` rows: the rows
// below are never drawn, and a cursor below them is shown on the terminal's last row, so
// nothing is ever written where the terminal would scroll.
std::string renderChanges(ShownScreen& shown, const Screen& wanted, const RenderCapabilities& caps,
                          int rows = screenRows);

// Autowrap off, colours, character set, insert mode and scrolling region reset, the whole
// terminal cleared, then every cell drawn: for the start, after a resize, a repaint (Ctrl-L)
// and a suspend.
std::string renderFull(ShownScreen& shown, const Screen& wanted, const RenderCapabilities& caps,
                       int rows = screenRows);

// The SGR parameters for a model foreground (0 to 31) and background (0 to 15), from reset.
std::string colorSequence(int fg, int bg, const RenderCapabilities& caps);

// Whether the byte's glyph is of East Asian ambiguous width: one column wide on most
// terminals, two on those of East Asian locales.
bool ambiguousWidth(unsigned char byte);

// PC colour number (1 blue, 4 red) to the ANSI colour number (1 red, 4 blue).
int ansiColor(int pcColor);
