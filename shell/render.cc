#include "shell/render.h"

#include <cstring>

#include "base/cp437.h"

namespace {

// PC order is blue, green, red in the low three bits; ANSI order is red, green, blue.
constexpr int pcToAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// 1 for the bytes whose glyph is of ambiguous width: the Unicode data's East Asian Width
// class "A", which a terminal in an East Asian locale draws two columns wide. « and » are
// Neutral in the data; they are placed explicitly as well, which costs a few bytes and
// never moves a cell. Each row names the glyphs it marks.
// clang-format off
constexpr bool ambiguous[256] = {
    // 0x00: ♥ ♣ ♠ • ○ ♂ ♀ ♪
    0, 0, 0, 1, 0, 1, 1, 1, 0, 1, 0, 1, 1, 1, 0, 0,
    // 0x10: ↕ ¶ § ↑ ↓ → ← ∟ ↔ ▲ ▼
    0, 0, 1, 0, 1, 1, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1,
    // 0x20 to 0x7f: none (ASCII, and the house ⌂)
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    // 0x80: ü é à ê è ì
    0, 1, 1, 0, 0, 1, 0, 0, 1, 0, 1, 0, 0, 1, 0, 0,
    // 0x90: æ Æ ò ù
    0, 1, 1, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0,
    // 0xa0: á í ó ú ª º ¿ ½ ¼ ¡ « »
    1, 1, 1, 1, 0, 0, 1, 1, 1, 0, 0, 1, 1, 1, 1, 1,
    // 0xb0: ▒ ▓ │ ┤ ╡ ╢ ╖ ╕ ╣ ║ ╗ ╝ ╜ ╛ ┐
    0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
    // 0xc0: └ ┴ ┬ ├ ─ ┼ ╞ ╟ ╚ ╔ ╩ ╦ ╠ ═ ╬ ╧
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
    // 0xd0: ╨ ╤ ╥ ╙ ╘ ╒ ╓ ╫ ╪ ┘ ┌ █ ▄ ▌ ▀
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 1,
    // 0xe0: α ß Γ π Σ σ τ Φ Θ Ω δ ∞ φ ε ∩
    1, 1, 1, 1, 1, 1, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1,
    // 0xf0: ≡ ± ≥ ≤ ÷ ≈ ° · √ ⁿ ² ■
    1, 1, 1, 1, 0, 0, 1, 1, 1, 0, 1, 1, 1, 1, 1, 0,
};
// clang-format on

void appendNumber(std::string& out, int n) {
  out += std::to_string(n);
}

// CSI with an optional count; a count of 1 is left out, as every terminal takes it as 1.
void appendCsi(std::string& out, int n, char final) {
  out += "\x1b[";
  if (n != 1) appendNumber(out, n);
  out += final;
}

void appendHorizontal(std::string& out, int from, int to) {
  if (to == from) return;
  if (to == 1) {
    out += '\r';
  } else if (to == from - 1) {
    out += '\b';
  } else {
    std::string relative;
    appendCsi(relative, to > from ? to - from : from - to, to > from ? 'C' : 'D');
    std::string absolute;
    appendCsi(absolute, to, 'G');
    out += relative.size() <= absolute.size() ? relative : absolute;
  }
}

std::string absoluteMove(int row, int column) {
  std::string out = "\x1b[";
  if (row != 1 || column != 1) appendNumber(out, row);
  if (column != 1) {
    out += ';';
    appendNumber(out, column);
  }
  out += 'H';
  return out;
}

// The shortest way from the shown cursor to (row, column). Moving down uses line feeds: a
// move never goes below the rows the terminal shows, so they never scroll.
std::string cursorMove(const ShownScreen& shown, int row, int column) {
  std::string best = absoluteMove(row, column);
  if (shown.row == 0 || shown.column == 0) return best;
  std::string relative;
  if (row > shown.row && row - shown.row <= 3) {
    relative.append(row - shown.row, '\n');
  } else if (row != shown.row) {
    appendCsi(relative, row > shown.row ? row - shown.row : shown.row - row,
              row > shown.row ? 'B' : 'A');
  }
  appendHorizontal(relative, shown.column, column);
  return relative.size() < best.size() ? relative : best;
}

bool sameCell(const Cell& a, const Cell& b) {
  return a.ch == b.ch && a.fg == b.fg && a.bg == b.bg;
}

void appendFgParameters(std::string& params, int fg, const RenderCapabilities& caps) {
  int colour = pcToAnsi[fg & 7];
  bool bright = fg & 8;
  if (!params.empty()) params += ';';
  if (caps.brightColors) {
    appendNumber(params, (bright ? 90 : 30) + colour);
  } else {
    appendNumber(params, 30 + colour);
  }
}

void setAttributes(std::string& out, ShownScreen& shown, int fg, int bg,
                   const RenderCapabilities& caps) {
  if (shown.fg == fg && shown.bg == bg) return;
  std::string params;
  if (shown.fg < 0 || shown.bg < 0) {
    params = colorSequence(fg, bg, caps);
  } else {
    bool wasBright = shown.fg & 8, bright = fg & 8;
    bool wasBlink = shown.fg & 16, blink = fg & 16;
    if (!caps.brightColors && wasBright != bright) params += bright ? "1" : "22";
    if ((caps.brightColors && (shown.fg & 15) != (fg & 15)) ||
        (!caps.brightColors && (shown.fg & 7) != (fg & 7)))
      appendFgParameters(params, fg, caps);
    if (shown.bg != bg) {
      if (!params.empty()) params += ';';
      appendNumber(params, 40 + pcToAnsi[bg & 7]);
    }
    if (wasBlink != blink) params += params.empty() ? (blink ? "5" : "25") : (blink ? ";5" : ";25");
  }
  out += "\x1b[";
  out += params;
  out += 'm';
  shown.fg = fg;
  shown.bg = bg;
}

// Rewriting a few unchanged cells is shorter than a move when they share the colours (and
// each surely takes one column).
bool rewriteGap(std::string& out, ShownScreen& shown, int rowIndex, int toColumn,
                std::size_t moveCost) {
  if (shown.row != rowIndex + 1 || shown.column == 0 || toColumn <= shown.column) return false;
  std::string glyphs;
  for (int c = shown.column; c < toColumn; ++c) {
    const Cell& cell = shown.cells[rowIndex][c - 1];
    if (cell.fg != shown.fg || (cell.bg & 7) != shown.bg || ambiguous[cell.ch]) return false;
    glyphs += cp437Utf8(cell.ch);
    if (glyphs.size() >= moveCost) return false;
  }
  out += glyphs;
  shown.column = toColumn;
  return true;
}

}  // namespace

bool ambiguousWidth(unsigned char byte) {
  return ambiguous[byte];
}

int ansiColor(int pcColor) {
  return pcToAnsi[pcColor & 7];
}

std::string colorSequence(int fg, int bg, const RenderCapabilities& caps) {
  std::string params = "0";
  if (!caps.brightColors && (fg & 8)) params += ";1";
  appendFgParameters(params, fg, caps);
  params += ';';
  appendNumber(params, 40 + pcToAnsi[bg & 7]);
  if (fg & 16) params += ";5";
  return params;
}

void forgetShown(ShownScreen& shown) {
  for (auto& row : shown.cells)
    for (Cell& cell : row) cell = Cell{' ', unknownColor, unknownColor};
  shown.row = shown.column = 0;
  shown.fg = shown.bg = -1;
  shown.cursorVisible = -1;
}

std::string renderChanges(ShownScreen& shown, const Screen& wanted, const RenderCapabilities& caps,
                          int rows) {
  std::string out;
  int shownRows = rows < 1 ? 1 : rows > screenRows ? screenRows : rows;
  for (int r = 0; r < shownRows; ++r) {
    if (std::memcmp(shown.cells[r], wanted.cells[r], sizeof wanted.cells[r]) == 0) continue;
    for (int c = 0; c < screenColumns; ++c) {
      Cell cell = wanted.cells[r][c];
      cell.bg &= 7;
      if (sameCell(shown.cells[r][c], cell)) continue;
      if (shown.row != r + 1 || shown.column != c + 1) {
        std::string move = cursorMove(shown, r + 1, c + 1);
        if (!rewriteGap(out, shown, r, c + 1, move.size())) {
          out += move;
          shown.row = r + 1;
          shown.column = c + 1;
        }
      }
      setAttributes(out, shown, cell.fg, cell.bg, caps);
      out += cp437Utf8(cell.ch);
      shown.cells[r][c] = cell;
      if (ambiguous[cell.ch]) {
        // One column wide or two, as the terminal likes: the next move is absolute, so every
        // later cell stays where the model has it, and the next cell, which a wide glyph
        // covers, is drawn again in this round.
        shown.column = 0;
        if (c + 1 < screenColumns) shown.cells[r][c + 1].fg = unknownColor;
        continue;
      }
      // With autowrap off the cursor stays in the last column of the terminal, which may
      // be wider than ours: the next move is absolute.
      shown.column = c + 1 == screenColumns ? 0 : c + 2;
    }
  }
  int row = wanted.row < 1 ? 1 : wanted.row > shownRows ? shownRows : wanted.row;
  int column = wanted.column < 1               ? 1
               : wanted.column > screenColumns ? screenColumns
                                               : wanted.column;
  if (shown.row != row || shown.column != column) {
    out += cursorMove(shown, row, column);
    shown.row = row;
    shown.column = column;
  }
  int visible = wanted.cursorVisible ? 1 : 0;
  if (shown.cursorVisible != visible) {
    out += visible ? "\x1b[?25h" : "\x1b[?25l";
    shown.cursorVisible = visible;
  }
  return out;
}

std::string renderFull(ShownScreen& shown, const Screen& wanted, const RenderCapabilities& caps,
                       int rows) {
  forgetShown(shown);
  // Another program may have written to the terminal and left its modes behind: autowrap,
  // colours, a line-drawing character set, insert mode, a scrolling region. All are set as
  // the picture needs them before the terminal is cleared.
  std::string out = "\x1b[?7l\x1b[0m\x1b(B\x0f\x1b[4l\x1b[r\x1b[H\x1b[2J";
  shown.row = shown.column = 1;
  out += renderChanges(shown, wanted, caps, rows);
  return out;
}
