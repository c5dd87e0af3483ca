#include "shell/render.h"

#include <gtest/gtest.h>
#include <vterm.h>

#include <random>
#include <string>

#include "base/cp437.h"
#include "tests/support/wide_terminal.h"

namespace {

// A terminal emulator of the model's size: what the bytes really show. A wide one draws the
// characters of ambiguous width two columns wide, as terminals of East Asian locales do.
struct Emulator {
  VTerm* vt = nullptr;
  VTermScreen* screen = nullptr;
  bool cursorVisible = true;
  int scrolledLines = 0;
  bool wide = false;
  std::string pending;  // of a wide emulator: a character cut off between two feeds

  explicit Emulator(int rows = screenRows, int columns = screenColumns, bool wide = false)
      : wide(wide) {
    vt = vterm_new(rows, columns);
    vterm_set_utf8(vt, 1);
    screen = vterm_obtain_screen(vt);
    static VTermScreenCallbacks callbacks = {};
    callbacks.settermprop = [](VTermProp prop, VTermValue* value, void* user) {
      if (prop == VTERM_PROP_CURSORVISIBLE)
        static_cast<Emulator*>(user)->cursorVisible = value->boolean;
      return 1;
    };
    callbacks.sb_pushline = [](int, const VTermScreenCell*, void* user) {
      ++static_cast<Emulator*>(user)->scrolledLines;
      return 1;
    };
    vterm_screen_set_callbacks(screen, &callbacks, this);
    vterm_screen_reset(screen, 1);
  }
  ~Emulator() { vterm_free(vt); }
  Emulator(const Emulator&) = delete;
  Emulator& operator=(const Emulator&) = delete;

  void feed(const std::string& bytes) {
    if (wide)
      feedDrawingAmbiguousWide(vt, pending, bytes);
    else
      vterm_input_write(vt, bytes.data(), bytes.size());
  }

  VTermScreenCell cell(int row, int column) {
    VTermScreenCell c;
    vterm_screen_get_cell(screen, VTermPos{row - 1, column - 1}, &c);
    return c;
  }
  VTermPos cursor() {
    VTermPos pos;
    vterm_state_get_cursorpos(vterm_obtain_state(vt), &pos);
    return pos;
  }
};

// Compares every cell the terminal shows (its first `rows` rows of the model), the cursor
// (on the terminal's last row when the model's is below it) and its visibility; returns the
// first difference.
std::string difference(Emulator& e, const Screen& s, const RenderCapabilities& caps,
                       int rows = screenRows) {
  for (int row = 1; row <= rows; ++row) {
    for (int column = 1; column <= screenColumns; ++column) {
      const Cell& want = cellAt(s, row, column);
      VTermScreenCell got = e.cell(row, column);
      std::string where = " at " + std::to_string(row) + "," + std::to_string(column);
      char32_t shown = got.chars[0] == 0 ? U' ' : got.chars[0];
      if (shown != cp437ToUnicode(want.ch)) return "character" + where;
      if (!VTERM_COLOR_IS_INDEXED(&got.fg) || !VTERM_COLOR_IS_INDEXED(&got.bg))
        return "colour not from the palette" + where;
      int fg = got.fg.indexed.idx;
      if (!caps.brightColors && got.attrs.bold && fg < 8) fg += 8;
      if (fg != ansiColor(want.fg & 7) + (want.fg & 8)) return "foreground" + where;
      if (got.bg.indexed.idx != ansiColor(want.bg)) return "background" + where;
      if (bool(got.attrs.blink) != bool(want.fg & 16)) return "blink" + where;
    }
  }
  VTermPos cursor = e.cursor();
  int column = s.column > screenColumns ? screenColumns : s.column;
  int cursorRow = s.row > rows ? rows : s.row;
  if (cursor.row + 1 != cursorRow || cursor.col + 1 != column)
    return "cursor at " + std::to_string(cursor.row + 1) + "," + std::to_string(cursor.col + 1);
  if (e.cursorVisible != s.cursorVisible) return "cursor visibility";
  if (e.scrolledLines != 0) return "the terminal scrolled";
  return "";
}

void put(Screen& s, int row, int column, std::string_view text, int fg, int bg) {
  for (char c : text) {
    cellAt(s, row, column++) = Cell{static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(fg),
                                    static_cast<std::uint8_t>(bg)};
  }
}

// On a terminal that draws ambiguous glyphs one column wide and on one that draws them two
// columns wide alike.
TEST(Render, RandomEditsShowExactlyTheModel) {
  for (bool bright : {true, false}) {
    RenderCapabilities caps{bright};
    Emulator e;
    Emulator wide(screenRows, screenColumns, true);
    ShownScreen shown;
    Screen s;
    std::string first = renderFull(shown, s, caps);
    e.feed(first);
    wide.feed(first);
    ASSERT_EQ(difference(e, s, caps), "") << "first draw, bright " << bright;
    ASSERT_EQ(difference(wide, s, caps), "") << "first draw, wide, bright " << bright;
    std::mt19937 random(bright ? 7 : 11);
    for (int round = 0; round < 300; ++round) {
      int edits = random() % 4 == 0 ? 400 : random() % 12;
      for (int i = 0; i < edits; ++i) {
        Cell& c = s.cells[random() % screenRows][random() % screenColumns];
        c.ch = static_cast<std::uint8_t>(random() % 256);
        if (random() % 3 == 0) c.fg = static_cast<std::uint8_t>(random() % 32);
        if (random() % 3 == 0) c.bg = static_cast<std::uint8_t>(random() % 8);
      }
      s.row = 1 + random() % screenRows;
      s.column = 1 + random() % (screenColumns + 1);  // 81: a pending wrap
      s.cursorVisible = random() % 2;
      std::string bytes = renderChanges(shown, s, caps);
      e.feed(bytes);
      wide.feed(bytes);
      ASSERT_EQ(difference(e, s, caps), "") << "round " << round << ", bright " << bright;
      ASSERT_EQ(difference(wide, s, caps), "") << "wide, round " << round << ", bright " << bright;
    }
  }
}

TEST(Render, TheLastCellOfTheLastRowNeverScrolls) {
  RenderCapabilities caps;
  Emulator e;
  ShownScreen shown;
  Screen s;
  put(s, 1, 1, "first row", 10, 0);
  e.feed(renderFull(shown, s, caps));
  put(s, 25, 71, "0123456789", 14, 1);  // up to row 25, column 80
  s.row = 25;
  s.column = 80;
  e.feed(renderChanges(shown, s, caps));
  put(s, 24, 80, "\xfe", 3, 0);
  e.feed(renderChanges(shown, s, caps));
  EXPECT_EQ(difference(e, s, caps), "");
}

// A terminal of 24 rows shows rows 1 to 24 of the model; row 25 is never drawn, and a cursor
// there (or a move to it by line feed from the row above) never scrolls the terminal.
TEST(Render, OnATerminalOfTwentyFourRowsRowTwentyFiveIsNeverDrawn) {
  RenderCapabilities caps;
  const struct {
    const char* name;
    int fromRow, toRow, toColumn;
  } cases[] = {
      {"from row 24 to row 25", 24, 25, 1},
      {"from row 23 to row 25, column 80", 23, 25, 80},
      {"from row 22 to row 25", 22, 25, 10},
      {"from row 25 to row 24", 25, 24, 80},
  };
  for (const auto& c : cases) {
    Emulator e(windowRows, screenColumns);
    ShownScreen shown;
    Screen s;
    put(s, 24, 1, "bottom row", 10, 0);
    s.row = c.fromRow;
    s.column = 1;
    e.feed(renderFull(shown, s, caps, windowRows));
    put(s, 25, 1, "row 25 text", 14, 1);
    put(s, 24, 71, "0123456789", 12, 0);  // up to row 24, column 80
    s.row = c.toRow;
    s.column = c.toColumn;
    e.feed(renderChanges(shown, s, caps, windowRows));
    EXPECT_EQ(difference(e, s, caps, windowRows), "") << c.name;
  }
  // The same under random edits all over the model, row 25 included.
  Emulator e(windowRows, screenColumns);
  ShownScreen shown;
  Screen s;
  e.feed(renderFull(shown, s, caps, windowRows));
  std::mt19937 random(5);
  for (int round = 0; round < 200; ++round) {
    for (int i = 0, edits = random() % 20; i < edits; ++i) {
      Cell& cell = s.cells[random() % screenRows][random() % screenColumns];
      cell.ch = static_cast<std::uint8_t>(random() % 256);
      cell.fg = static_cast<std::uint8_t>(random() % 32);
    }
    s.row = 1 + random() % screenRows;
    s.column = 1 + random() % (screenColumns + 1);
    e.feed(renderChanges(shown, s, caps, windowRows));
    ASSERT_EQ(difference(e, s, caps, windowRows), "") << "round " << round;
  }
}

TEST(Render, AnUnchangedScreenSendsNothing) {
  RenderCapabilities caps;
  ShownScreen shown;
  Screen s;
  put(s, 3, 3, " 1)  UpDate QEX directory", 10, 0);
  renderFull(shown, s, caps);
  EXPECT_EQ(renderChanges(shown, s, caps), "");
}

// Each case starts from a drawn screen of white on black with the cursor at row 2, column 1.
TEST(Render, SendsOnlyTheChangeWithShortMoves) {
  struct Change {
    int row, column;
    const char* text;
    int fg, bg;
  };
  const struct {
    const char* name;
    Change change;
    int cursorRow, cursorColumn;
    const char* bytes;
  } cases[] = {
      {"one cell far away", {10, 40, "X", 7, 0}, 2, 1, "\x1b[10;40HX\x1b[2H"},
      {"cursor follows the text", {2, 1, "ab", 7, 0}, 2, 3, "ab"},
      {"next row by line feed", {3, 1, "a", 7, 0}, 3, 2, "\na"},
      {"colour change", {2, 1, "a", 14, 0}, 2, 2, "\x1b[93ma"},
      {"blink on", {2, 1, "a", 23, 0}, 2, 2, "\x1b[5ma"},
      {"background", {2, 5, "a", 7, 4}, 2, 1, "\x1b[4C\x1b[41ma\r"},
      {"two runs, a short gap rewritten", {2, 1, "a  b", 7, 0}, 2, 5, "a  b"},
      {"pending wrap shows in column 80", {2, 80, "z", 7, 0}, 2, 81, "\x1b[79Cz\x1b[2;80H"},
  };
  for (const auto& testCase : cases) {
    RenderCapabilities caps;
    ShownScreen shown;
    Screen s;
    s.row = 2;
    s.column = 1;
    renderFull(shown, s, caps);
    const Change& c = testCase.change;
    if (std::string_view(testCase.name).find("gap") != std::string_view::npos) {
      put(s, c.row, c.column, "a", c.fg, c.bg);
      put(s, c.row, c.column + 3, "b", c.fg, c.bg);
    } else {
      put(s, c.row, c.column, c.text, c.fg, c.bg);
    }
    s.row = testCase.cursorRow;
    s.column = testCase.cursorColumn;
    EXPECT_EQ(renderChanges(shown, s, caps), testCase.bytes) << testCase.name;
  }
}

TEST(Render, ColoursGoFromPcOrderToAnsiOrder) {
  const struct {
    const char* name;
    int fg, bg;
    bool brightColors;
    const char* params;
  } cases[] = {
      {"white on black", 7, 0, true, "0;37;40"},
      {"blue", 1, 0, true, "0;34;40"},
      {"red", 4, 0, true, "0;31;40"},
      {"brown", 6, 0, true, "0;33;40"},
      {"cyan on blue", 3, 1, true, "0;36;44"},
      {"light green as SGR 92", 10, 0, true, "0;92;40"},
      {"light green as bold", 10, 0, false, "0;1;32;40"},
      {"bright white", 15, 0, true, "0;97;40"},
      {"grey", 8, 0, true, "0;90;40"},
      {"blinking light red", 28, 0, true, "0;91;40;5"},
      {"background 12 shows as red", 7, 12, true, "0;37;41"},
      {"background 13 shows as magenta", 0, 13, true, "0;30;45"},
  };
  for (const auto& testCase : cases) {
    RenderCapabilities caps{testCase.brightColors};
    EXPECT_EQ(colorSequence(testCase.fg, testCase.bg, caps), testCase.params) << testCase.name;
  }
}

TEST(Render, FullRedrawClearsAndTurnsAutowrapOff) {
  RenderCapabilities caps;
  ShownScreen shown;
  Screen s;
  std::string bytes = renderFull(shown, s, caps);
  EXPECT_EQ(bytes.rfind("\x1b[?7l", 0), 0u);
  EXPECT_NE(bytes.find("\x1b[2J"), std::string::npos);
  EXPECT_EQ(bytes.find("\x1b[?1049"), std::string::npos) << "no alternate screen";
  Emulator e(30, 100);  // a larger terminal shows the screen at its top left
  e.feed("leftover text everywhere");
  e.feed(bytes);
  EXPECT_EQ(e.cell(1, 1).chars[0], U' ');
  EXPECT_EQ(e.cell(1, 100).chars[0], 0u);
}

// The table of ambiguous glyphs is the Unicode data's class "A", byte for byte, and « and ».
TEST(Render, AmbiguousWidthIsTheUnicodeClassA) {
  for (int byte = 0; byte < 256; ++byte) {
    bool expected = eastAsianAmbiguous(cp437ToUnicode(static_cast<unsigned char>(byte))) ||
                    byte == 0xae || byte == 0xaf;
    EXPECT_EQ(ambiguousWidth(static_cast<unsigned char>(byte)), expected) << "byte " << byte;
  }
}

// After a glyph of ambiguous width the next cell is placed with an absolute move, and is
// drawn again even when unchanged (a wide glyph covers it); after any other glyph the text
// simply goes on.
TEST(Render, TheCellAfterAnAmbiguousGlyphIsPlacedExplicitly) {
  const struct {
    const char* name;
    unsigned char glyph;
    bool ambiguous;
  } cases[] = {
      {"small square", 0xfe, true}, {"double line", 0xcd, true}, {"guillemet", 0xae, true},
      {"alpha", 0xe0, true},        {"heart", 0x03, true},       {"e acute", 0x82, true},
      {"full block", 0xdb, true},   {"letter", 'A', false},      {"light shade", 0xb0, false},
      {"C cedilla", 0x80, false},   {"house", 0x7f, false},      {"smiling face", 0x01, false},
  };
  for (const auto& testCase : cases) {
    const std::string glyph(cp437Utf8(testCase.glyph));
    RenderCapabilities caps;
    // Followed by a changed cell.
    ShownScreen shown;
    Screen s;
    renderFull(shown, s, caps);
    put(s, 5, 10, std::string(1, static_cast<char>(testCase.glyph)), 7, 0);
    put(s, 5, 11, "Y", 7, 0);
    s.row = 5;
    s.column = 12;
    EXPECT_EQ(renderChanges(shown, s, caps),
              "\x1b[5;10H" + glyph + (testCase.ambiguous ? "\x1b[5;11H" : "") + "Y")
        << testCase.name;
    // Alone: the blank after it is drawn again, and the cursor goes back to it.
    ShownScreen alone;
    Screen t;
    renderFull(alone, t, caps);
    put(t, 5, 10, std::string(1, static_cast<char>(testCase.glyph)), 7, 0);
    t.row = 5;
    t.column = 11;
    EXPECT_EQ(renderChanges(alone, t, caps),
              "\x1b[5;10H" + glyph + (testCase.ambiguous ? "\x1b[5;11H \b" : ""))
        << testCase.name << ", alone";
  }
}

// Ctrl-L after another program wrote to the terminal: whatever that program left, the full
// redraw shows exactly the model.
TEST(Render, AFullRedrawOverridesWhatAnotherProgramLeft) {
  const struct {
    const char* name;
    const char* stray;
  } cases[] = {
      {"text over the picture", "\x1b[3;5Hsomeone else's words\r\nand more\n\n\n"},
      {"line-drawing character set", "\x1b(0"},
      {"shifted to the second set", "\x1b)0\x0e"},
      {"insert mode", "\x1b[4h"},
      {"a scrolling region", "\x1b[3;12r"},
      {"colours and attributes", "\x1b[1;5;7;31;44m"},
      {"autowrap on", "\x1b[?7h"},
      {"cursor hidden", "\x1b[?25l"},
  };
  for (const auto& testCase : cases) {
    RenderCapabilities caps;
    Screen s;
    for (int row = 1; row <= screenRows; ++row)
      put(s, row, 1, "row " + std::to_string(row) + " \xcd\xcd text", row % 16, row % 8);
    put(s, 12, 70, "0123456789", 14, 1);
    s.row = 13;
    s.column = 4;
    Emulator e;
    ShownScreen shown;
    e.feed(renderFull(shown, s, caps));
    e.feed(testCase.stray);
    e.feed(renderFull(shown, s, caps));
    EXPECT_EQ(difference(e, s, caps), "") << testCase.name;
    // And changes after it still land where they belong.
    put(s, 11, 1, "x", 7, 0);
    put(s, 13, 1, "y", 7, 0);
    put(s, 25, 80, "z", 7, 0);
    e.feed(renderChanges(shown, s, caps));
    EXPECT_EQ(difference(e, s, caps), "") << testCase.name << ", then changes";
  }
}

}  // namespace
