/*
 * Drives the console primitives against the in-memory screen model of a test Program, with the
 * keys queued beforehand instead of typed at a terminal. Many tests are tables whose rows each get
 * a fresh Program, so no cursor, colour or queued key carries over, and the row's name is streamed
 * into the assertions to tell which case failed. The checks read the model back as cells, whole or
 * trimmed rows, and the cursor with its pending wrap. A prompt that runs out of queued keys throws
 * ScriptExhausted, which some tests use to look at the screen in mid-edit. The HeldRows tests
 * compare a program that holds its progress rows with one that draws the same steps at once.
 */
#include "shell/console.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "base/failure.h"
#include "shell/keys.h"
#include "tests/support/test_program.h"

namespace {

// Fills a text with blanks to the full row width, because screenRow returns all 80 columns:
// padded("y") is "y" and 79 blanks. A text longer than a row would be cut.
std::string padded(std::string text) {
  text.resize(screenColumns, ' ');
  return text;
}

// The pending wrap is part of the position, since column 80 has two states: {24, 80, true} after a
// full row was written, {24, 80, false} after a locate to the same place. They differ in what the
// next character does.
struct Cursor {
  int row, column;
  bool pendingWrap;
  bool operator==(const Cursor&) const = default;
};

Cursor cursorOf(const Program& p) {
  return {p.screen.row, p.screen.column, p.screen.pendingWrap};
}

// Lets GoogleTest print a mismatch as "24,80 pending" instead of raw bytes.
std::ostream& operator<<(std::ostream& out, const Cursor& c) {
  return out << c.row << "," << c.column << (c.pendingWrap ? " pending" : "");
}

// Writes a marker on every row so that a scroll shows: row r starts with "r<r>".
void markRows(Program& p) {
  // Runs through row 25 as well, so that tests can show it stays put while the window scrolls.
  // Each marker is placed by locate and printed without a line end, because a line end on row 24
  // would itself scroll the markers.
  for (int row = 1; row <= screenRows; ++row) {
    locate(p, row, 1);
    printText(p, "r" + std::to_string(row));
  }
}

TEST(ConsoleTest, PendingWrapOnTheLastWindowRow) {
  struct Case {
    const char* name;
    std::function<void(Program&)> after;  // what follows 80 characters on row 24
    bool scrolled;
    Cursor cursor;
    std::string row24;
  };
  const std::string eighty(80, 'x');
  // After 80 characters the scroll is still owed, not done. A character or a line end pays it
  // exactly once: "y" lands in column 1 of the fresh row 24 and leaves the cursor at column 2. An
  // empty text leaves the debt standing, and a locate cancels it without scrolling, even when it
  // names the place where the cursor already is.
  const Case cases[] = {
      {"nothing more", [](Program&) {}, false, {24, 80, true}, eighty},
      {"one character", [](Program& p) { printText(p, "y"); }, true, {24, 2, false}, padded("y")},
      {"line end", [](Program& p) { newLine(p); }, true, {24, 1, false}, padded("")},
      {"empty text", [](Program& p) { printText(p, ""); }, false, {24, 80, true}, eighty},
      {"locate", [](Program& p) { locate(p, 24, 80); }, false, {24, 80, false}, eighty},
  };
  for (const Case& testCase : cases) {
    Program p = makeTestProgram();
    markRows(p);
    locate(p, 24, 1);
    printText(p, eighty);
    testCase.after(p);
    // One scroll moves marker "r2" to row 1 and the 80 characters to row 23. Without a scroll,
    // rows 1 and 23 still hold their own markers.
    EXPECT_EQ(screenRowTrimmed(p, 1), testCase.scrolled ? "r2" : "r1") << testCase.name;
    EXPECT_EQ(screenRow(p, 23), testCase.scrolled ? eighty : padded("r23")) << testCase.name;
    EXPECT_EQ(screenRow(p, 24), testCase.row24) << testCase.name;
    EXPECT_EQ(screenRowTrimmed(p, 25), "r25") << testCase.name << ": row 25 never scrolls";
    EXPECT_EQ(cursorOf(p), testCase.cursor) << testCase.name;
  }
}

TEST(ConsoleTest, EightyCharactersAndALineEndAdvanceOneRow) {
  Program p = makeTestProgram();
  locate(p, 5, 1);
  // The line end uses up the pending wrap instead of adding to it. If both counted, "b" would land
  // on row 7 and leave row 6 blank.
  printText(p, std::string(80, 'a'), true);
  printText(p, "b");
  EXPECT_EQ(screenRowTrimmed(p, 6), "b");
  EXPECT_EQ(cursorOf(p), (Cursor{6, 2, false}));
}

TEST(ConsoleTest, ScrollingBlanksTheNewRowInTheCurrentColours) {
  Program p = makeTestProgram();
  locate(p, 24, 1);
  printText(p, "old");
  // The colours change only after "old" is drawn, so the new row 24 can match them only if the
  // scroll fills it from the current colours, not from the row that moved up.
  setColor(p, 14, 11);
  newLine(p);
  EXPECT_EQ(screenRowTrimmed(p, 23), "old");
  for (int column = 1; column <= screenColumns; ++column) {
    const Cell& cell = cellAt(p.screen, 24, column);
    ASSERT_EQ(cell.ch, ' ') << column;
    ASSERT_EQ(cell.fg, 14) << column;
    ASSERT_EQ(cell.bg, 3) << column << ": background 11 shows as 3";
  }
  EXPECT_EQ(cellAt(p.screen, 23, 1).bg, 0) << "the scrolled text keeps its colours";
}

TEST(ConsoleTest, ClearScreenBlanksTheWindowInTheCurrentColours) {
  Program p = makeTestProgram();
  markRows(p);
  setColor(p, 1, 12);
  clearScreen(p);
  // Covers the window rows only; row 25 lies outside it and must keep its marker. The expected
  // background 4 is what remains of 12 when only the low three bits show (12 = 8 + 4).
  for (int row = 1; row <= windowRows; ++row)
    for (int column = 1; column <= screenColumns; ++column) {
      const Cell& cell = cellAt(p.screen, row, column);
      ASSERT_TRUE(cell.ch == ' ' && cell.fg == 1 && cell.bg == 4) << row << "," << column;
    }
  EXPECT_EQ(screenRowTrimmed(p, 25), "r25");
  EXPECT_EQ(cursorOf(p), (Cursor{1, 1, false}));
}

TEST(ConsoleTest, TextThatDoesNotFitStartsOnTheNextRow) {
  struct Case {
    const char* name;
    int column;
    std::size_t length;
    Cursor start;  // where the first character lands
  };
  // A text moves down as a whole when it would pass column 80: from column 71, 10 characters end
  // exactly in column 80 and stay, while 11 start on row 6. In column 1 moving would gain no room,
  // so 100 characters start there and wrap, with 20 on the next row.
  const Case cases[] = {
      {"fits exactly", 71, 10, {5, 71, false}},
      {"one too many", 71, 11, {6, 1, false}},
      {"column 1 wraps in place", 1, 100, {5, 1, false}},
      {"column 2, a full row", 2, 80, {6, 1, false}},
      {"after a pending wrap", 0, 1, {6, 1, false}},
  };
  for (const Case& testCase : cases) {
    Program p = makeTestProgram();
    // Column 0 is no screen position here but a mark for the pending-wrap case: row 5 is filled
    // with 80 dots, so the cursor waits in column 80 with the wrap still owed.
    if (testCase.column == 0) {
      locate(p, 5, 1);
      printText(p, std::string(80, '.'));
    } else {
      locate(p, 5, testCase.column);
    }
    // The "#" marks where the text begins, so a text that started elsewhere is not mistaken for
    // one that merely covers the expected cell.
    std::string text = "#" + std::string(testCase.length - 1, '=');
    printText(p, text);
    const Cell& first = cellAt(p.screen, testCase.start.row, testCase.start.column);
    EXPECT_EQ(first.ch, '#') << testCase.name;
    EXPECT_EQ(screenRowTrimmed(p, testCase.start.row + 1),
              testCase.length > 80 ? std::string(20, '=') : "")
        << testCase.name;
  }
}

TEST(ConsoleTest, ColoursAsWrittenBlinkAndBackgroundBits) {
  struct Case {
    int fg, bg;
    int shownFg, shownBg;
  };
  // The foreground is kept as given, blink included (31 stays 31), while the background loses its
  // high bit: 15 shows as 7, 8 as 0 and 13 as 5.
  const Case cases[] = {
      {7, 0, 7, 0}, {16, 0, 16, 0}, {31, 15, 31, 7}, {20, 8, 20, 0}, {0, 13, 0, 5}};
  for (const Case& testCase : cases) {
    Program p = makeTestProgram();
    setColor(p, testCase.fg, testCase.bg);
    printText(p, "a");
    setColor(p, 3);  // no background given: it stays
    printText(p, "b");
    EXPECT_EQ(cellAt(p.screen, 1, 1).fg, testCase.shownFg) << testCase.fg;
    EXPECT_EQ(cellAt(p.screen, 1, 1).bg, testCase.shownBg) << testCase.bg;
    EXPECT_EQ(cellAt(p.screen, 1, 2).fg, 3) << testCase.fg;
    EXPECT_EQ(cellAt(p.screen, 1, 2).bg, testCase.shownBg) << testCase.bg;
  }
}

TEST(ConsoleTest, PositionsAndColoursOutOfRangeAreIllegal) {
  struct Case {
    const char* name;
    std::function<void(Program&)> operation;
  };
  // The row is checked even when the column is left to its default. Background -1 is legal because
  // it means keep, so the nearest illegal value below the range is -2.
  const Case cases[] = {
      {"row 0", [](Program& p) { locate(p, 0, 1); }},
      {"row 26", [](Program& p) { locate(p, 26, 1); }},
      {"row 0 keeping the column", [](Program& p) { locate(p, 0); }},
      {"column 0", [](Program& p) { locate(p, 1, 0); }},
      {"column 81", [](Program& p) { locate(p, 1, 81); }},
      {"foreground 32", [](Program& p) { setColor(p, 32); }},
      {"foreground -1", [](Program& p) { setColor(p, -1); }},
      {"background 16", [](Program& p) { setColor(p, 1, 16); }},
      {"background -2", [](Program& p) { setColor(p, 1, -2); }},
  };
  for (const Case& testCase : cases) {
    Program p = makeTestProgram();
    // A plain try block instead of EXPECT_THROW, because the message has to be checked too. An
    // operation that returns normally reaches ADD_FAILURE, and the loop goes on to the next case.
    try {
      testCase.operation(p);
      ADD_FAILURE() << testCase.name << ": no failure";
    } catch (const Failure& failure) {
      EXPECT_EQ(failure.message, "Illegal function call") << testCase.name;
    }
  }
  Program p = makeTestProgram();
  // Row 25, column 80 is the far corner and still legal; a Failure here would end the test.
  locate(p, 25, 80);
  locate(p, 3);
  EXPECT_EQ(cursorOf(p), (Cursor{3, 80, false})) << "a row alone keeps the column";
}

TEST(ConsoleTest, PrintNumberUsesTheNumberFormat) {
  Program p = makeTestProgram();
  printNumber(p, 12);
  printNumber(p, -2.5f, true);
  // A number that is not negative has a blank where the minus sign would stand, which gives the
  // leading blank before 12. Blanks at the end of the row are trimmed away and so not checked.
  EXPECT_EQ(screenRowTrimmed(p, 1), " 12 -2.5");
  EXPECT_EQ(cursorOf(p), (Cursor{2, 1, false}));
}

TEST(ConsoleTest, PromptShowsAQuestionMarkAndTheAnswerAfterTheBlank) {
  Program p = makeTestProgram();
  locate(p, 15, 3);
  // The answer must be queued before the prompt is called, since the prompt takes its keys from
  // the queue and throws when the queue runs dry.
  typeLine(p, "2");
  EXPECT_EQ(promptNumber(p, "Enter your selection"), 2);
  EXPECT_EQ(screenRowTrimmed(p, 15), "  Enter your selection? 2");
  EXPECT_EQ(cursorOf(p), (Cursor{16, 1, false}));

  locate(p, 20, 1);
  typeLine(p, "x");
  EXPECT_EQ(promptText(p, "Hit ENTER to Continue...", false), "x");
  EXPECT_EQ(screenRowTrimmed(p, 20), "Hit ENTER to Continue...x");
}

TEST(ConsoleTest, UnacceptableAnswersAreRedoneBelow) {
  struct Case {
    const char* name;
    bool number;
    std::string answer;
    std::vector<std::string> rowsBelow;  // rows 16 on, before the second prompt
  };
  // The answer's line end puts the cursor on row 16, which stays blank; the message follows on row
  // 17 and the new prompt on row 18. 1E39 is beyond the largest float, about 3.4E38, so "Overflow"
  // takes one more row and the prompt comes on row 19.
  const Case cases[] = {
      {"letters", true, "abc", {"", "Redo from start"}},
      {"two numbers", true, "1,2", {"", "Redo from start"}},
      {"digits then a letter", true, "12a", {"", "Redo from start"}},
      {"overflow", true, "1E39", {"", "Overflow", "Redo from start"}},
      {"text with a comma", false, "one,two", {"", "Redo from start"}},
      {"text after a quote", false, "\"one\" two", {"", "Redo from start"}},
  };
  for (const Case& testCase : cases) {
    Program p = makeTestProgram();
    locate(p, 15, 3);
    typeLine(p, testCase.answer);
    // The second, acceptable answer is queued right behind the refused one; without it the
    // repeated prompt would find no key.
    typeLine(p, testCase.number ? "7" : "seven");
    if (testCase.number)
      EXPECT_EQ(promptNumber(p, "Enter your selection"), 7) << testCase.name;
    else
      EXPECT_EQ(promptText(p, "Enter your selection"), "seven") << testCase.name;
    EXPECT_EQ(screenRowTrimmed(p, 15), "  Enter your selection? " + testCase.answer)
        << testCase.name;
    int row = 16;
    for (const std::string& text : testCase.rowsBelow)
      EXPECT_EQ(screenRowTrimmed(p, row++), text) << testCase.name;
    // The repeated prompt starts in column 1, not in column 3 where the first one was placed.
    EXPECT_EQ(screenRowTrimmed(p, row),
              std::string("Enter your selection? ") + (testCase.number ? "7" : "seven"))
        << testCase.name;
    EXPECT_EQ(cursorOf(p), (Cursor{row + 1, 1, false})) << testCase.name;
  }
}

TEST(ConsoleTest, LineEditingKeys) {
  struct Case {
    const char* name;
    std::vector<std::string> keys;
    std::string expected;
  };
  const std::string a = "a", b = "b", c = "c", x = "X", y = "Y";
  // Each case gives the keys before Enter and the answer they must leave. For example, a, b, c,
  // Home, Insert, X, Y writes over the first two characters and gives "XYc", whereas without the
  // Insert the same keys would give "XYabc".
  const Case cases[] = {
      {"typing", {a, b, c}, "abc"},
      {"insert after moving left", {a, b, c, keyLeft, keyLeft, x}, "aXbc"},
      {"home", {a, b, c, keyHome, x}, "Xabc"},
      {"insert toggles to overwrite", {a, b, c, keyHome, keyInsert, x, y}, "XYc"},
      {"overwrite at the end appends", {a, b, keyInsert, c, x}, "abcX"},
      {"insert toggles back", {a, b, keyHome, keyInsert, keyInsert, x}, "Xab"},
      {"backspace", {a, b, c, keyBackspace}, "ab"},
      {"backspace in the middle", {a, b, c, keyLeft, keyBackspace}, "ac"},
      {"backspace at the start", {a, b, keyHome, keyBackspace}, "ab"},
      {"delete under the cursor", {a, b, c, keyHome, keyDelete}, "bc"},
      {"delete at the end", {a, b, c, keyDelete}, "abc"},
      {"right then delete", {a, b, c, keyHome, keyRight, keyDelete}, "ac"},
      {"right stops at the end", {a, b, keyRight, keyRight, c}, "abc"},
      {"left stops at the start", {a, keyLeft, keyLeft, b}, "ba"},
      {"end", {a, b, keyHome, keyEnd, c}, "abc"},
      {"escape clears", {a, b, c, keyEscape, x}, "X"},
      {"control bytes ignored", {a, "\x02", keyTab, "\n", "\x0c", "\x1a", b}, "ab"},
      {"other extended keys ignored", {a, keyUp, functionKey(1), keyPageDown, b}, "ab"},
      {"Alt keys ignored", {a, altKey('x'), altKey('1'), b}, "ab"},
      {"Ctrl-A to the start", {a, b, c, keyCtrlA, x}, "Xabc"},
      {"Ctrl-E to the end", {a, b, c, keyHome, keyCtrlE, x}, "abcX"},
      {"Ctrl-U deletes to the start", {a, b, c, keyLeft, keyCtrlU, x}, "Xc"},
      {"Ctrl-U at the end clears", {a, b, c, keyCtrlU, x}, "X"},
      {"Ctrl-U at the start keeps all", {a, b, keyHome, keyCtrlU, x}, "Xab"},
      {"Ctrl-K deletes to the end", {a, b, c, keyLeft, keyLeft, keyCtrlK, x}, "aX"},
      {"Ctrl-K at the start clears", {a, b, c, keyHome, keyCtrlK, x}, "X"},
      {"Ctrl-K at the end keeps all", {a, b, keyCtrlK, c}, "abc"},
      {"Ctrl-A then overwriting", {a, b, c, keyCtrlA, keyInsert, x}, "Xbc"},
      {"delete byte erases left", {a, b, "\x7f"}, "a"},
      {"high bytes are characters", {"\x81", "\xfe", "\xff"}, "\x81\xfe\xff"},
  };
  for (const Case& testCase : cases) {
    Program p = makeTestProgram();
    locate(p, 3, 1);
    printText(p, "Name? " + std::string(20, '#'));  // leftovers that a short answer covers
    locate(p, 3, 1);
    // Each queue entry is one whole key, so an extended key goes in as a single string of several
    // bytes. Enter ends the edit and lets promptText return.
    p.keys.assign(testCase.keys.begin(), testCase.keys.end());
    p.keys.push_back(keyEnter);
    EXPECT_EQ(promptText(p, "Name", false), testCase.expected) << testCase.name;
    std::string shown = "Name" + testCase.expected;
    // Only the prompt and the answer are compared, because leftovers drawn earlier may still stand
    // to the right of them. With no question mark the answer starts directly after "Name".
    EXPECT_EQ(screenRow(p, 3).substr(0, shown.size()), shown) << testCase.name;
    // Ignored keys and edits with nothing to do, such as Backspace at the start, must stay silent.
    EXPECT_EQ(p.beepCount, 0) << testCase.name;
  }
}

TEST(ConsoleTest, ErasedCharactersLeaveBlanks) {
  Program p = makeTestProgram();
  locate(p, 3, 1);
  // Three backspaces leave "abc"; Home and Delete then shift the rest left to "bc". Every cell the
  // answer gave up must be blanked, or the row would still end in old characters.
  typeKeys(p, "abcdef\b\b\b");
  p.keys.push_back(keyHome);
  p.keys.push_back(keyDelete);
  p.keys.push_back(keyEnter);
  EXPECT_EQ(promptText(p, "Name"), "bc");
  EXPECT_EQ(screenRowTrimmed(p, 3), "Name? bc");
}

TEST(ConsoleTest, AnAnswerHoldsAtMost255Characters) {
  struct Case {
    const char* name;
    std::vector<std::string> extra;  // keys after 255 typed characters
    std::string tail;                // the last characters of the answer
    int beeps;
  };
  // A key that would make the answer longer than 255 is refused with one beep, wherever the cursor
  // is. Overwriting keeps the length, so after Insert and Left the "z" replaces the last
  // character; Backspace makes it 254 and leaves room for one more.
  const Case cases[] = {
      {"one more at the end", {"z"}, "yyy", 1},
      {"two more", {"z", "z"}, "yyy", 2},
      {"inserting in the middle", {keyHome, "z"}, "yyy", 1},
      {"overwriting is allowed", {keyInsert, keyLeft, "z"}, "yyz", 0},
      {"room again after backspace", {keyBackspace, "z"}, "yyz", 0},
  };
  for (const Case& testCase : cases) {
    Program p = makeTestProgram();
    typeKeys(p, std::string(255, 'y'));
    for (const std::string& key : testCase.extra) p.keys.push_back(key);
    p.keys.push_back(keyEnter);
    std::string answer = promptText(p, "Name");
    EXPECT_EQ(answer.size(), 255u) << testCase.name;
    EXPECT_EQ(answer.substr(252), testCase.tail) << testCase.name;
    // The two positions agree when "z" occurs once, and also when it is absent, as both are then
    // npos.
    EXPECT_EQ(answer.find('z'), answer.rfind('z')) << testCase.name;
    EXPECT_EQ(p.beepCount, testCase.beeps) << testCase.name;
  }
}

TEST(ConsoleTest, LongAnswersWrapAndScrollTheWindow) {
  struct Case {
    const char* name;
    std::string keys;
    std::vector<std::string> rows;  // rows 21 to 24 after Enter
  };
  // "Name? " takes 6 columns, so 74 characters end exactly in column 80.
  const std::string fill74(74, 'a');
  // An exactly full row scrolls once, at Enter, and ends on row 23. One more character scrolls
  // already while typing, and Enter scrolls again. Going back over the wrap does not undo the
  // first scroll: after "bc" and three backspaces 73 letters remain on row 23, the cursor is back
  // on that row, and Enter only moves down to row 24.
  const Case cases[] = {
      {"fills the row exactly", fill74, {"", "", "Name? " + fill74, ""}},
      {"one over the row", fill74 + "b", {"", "Name? " + fill74, "b", ""}},
      {"over and back", fill74 + "bc\b\b\b", {"", "", "Name? " + fill74.substr(1), ""}},
      {"three rows",
       fill74 + std::string(100, 'c'),
       {"Name? " + fill74, std::string(80, 'c'), std::string(20, 'c'), ""}},
  };
  for (const Case& testCase : cases) {
    Program p = makeTestProgram();
    locate(p, 24, 1);
    typeLine(p, testCase.keys);
    promptText(p, "Name");
    for (int row = 21; row <= 24; ++row)
      EXPECT_EQ(screenRowTrimmed(p, row), testCase.rows[static_cast<std::size_t>(row - 21)])
          << testCase.name << ", row " << row;
    EXPECT_EQ(cursorOf(p), (Cursor{24, 1, false})) << testCase.name;
  }
}

TEST(ConsoleTest, AnAnswerFillingTheLastRowWaitsInColumn80) {
  Program p = makeTestProgram();
  locate(p, 24, 1);
  typeKeys(p, std::string(74, 'a'));
  // No Enter is queued, so after 74 characters the prompt asks for another key and throws, leaving
  // the model as it stands in mid-edit.
  EXPECT_THROW(promptText(p, "Name"), ScriptExhausted);
  EXPECT_EQ(screenRow(p, 24), "Name? " + std::string(74, 'a'));
  EXPECT_EQ(screenRowTrimmed(p, 23), "") << "nothing scrolls before the next character";
  EXPECT_EQ(cursorOf(p), (Cursor{24, 80, true}));
}

TEST(ConsoleTest, AnAnswerAfterAPromptEndingInColumn80StartsBelow) {
  Program p = makeTestProgram();
  locate(p, 10, 1);
  std::string prompt(78, 'p');  // with "? " it ends in column 80
  typeLine(p, "ok");
  EXPECT_EQ(promptText(p, prompt), "ok");
  EXPECT_EQ(screenRow(p, 10), prompt + "? ");
  EXPECT_EQ(screenRowTrimmed(p, 11), "ok");
  EXPECT_EQ(cursorOf(p), (Cursor{12, 1, false}));
}

TEST(ConsoleTest, KeysAndBreaks) {
  Program p = makeTestProgram();
  EXPECT_EQ(pollKey(p), "");
  p.keys.push_back(keyLeft);
  p.keys.push_back("q");
  // The length is given because the key begins with a zero byte; built from the bare literal, the
  // string would be empty.
  EXPECT_EQ(pollKey(p), std::string("\0K", 2));
  waitUntilKeyTyped(p);
  EXPECT_EQ(p.keys.size(), 1u) << "waiting leaves the key queued";
  EXPECT_EQ(waitKey(p), "q");
  // With nothing queued the wait could never end, so a scripted program throws instead of hanging.
  // The next check wants the cursor hidden even after a wait that ended this way.
  EXPECT_THROW(waitUntilKeyTyped(p), ScriptExhausted);
  EXPECT_FALSE(p.screen.cursorVisible);

  typeKeys(p, "abc");
  discardTypeAhead(p);
  EXPECT_TRUE(p.keys.empty());

  struct Case {
    const char* name;
    std::function<void(Program&)> operation;
  };
  // The first two cases bring the break in as a typed key, the other two as a request already set
  // when a drawing call starts. None needs an Enter: a Ctrl-C abandons the half-typed "12".
  const Case cases[] = {
      {"Ctrl-C at a prompt",
       [](Program& p) {
         typeKeys(p, "12\x03");
         promptNumber(p, "Enter your selection");
       }},
      {"Ctrl-C polled",
       [](Program& p) {
         typeKeys(p, "\x03");
         pollKey(p);
       }},
      {"break requested before printing",
       [](Program& p) {
         p.breakRequested = true;
         printText(p, "x");
       }},
      {"break requested before locating",
       [](Program& p) {
         p.breakRequested = true;
         locate(p, 1, 1);
       }},
  };
  for (const Case& testCase : cases) {
    Program q = makeTestProgram();
    try {
      testCase.operation(q);
      ADD_FAILURE() << testCase.name << ": no break";
    } catch (const CtrlBreak& interrupt) {
      // CtrlBreak also tells whether the terminal hung up; a typed or requested break must not
      // claim that.
      EXPECT_FALSE(interrupt.hangup) << testCase.name;
    }
  }
}

TEST(ConsoleTest, BeepAndDate) {
  Program p = makeTestProgram();
  beep(p, 1000, 5);
  beep(p, 1000, 5);
  EXPECT_EQ(p.beepCount, 2);
  EXPECT_EQ(todayText(p), "12-20-2026");
  // A fixed clock with a one-digit month and day shows that both are padded to two digits.
  p.clock = {true, 2024, 3, 5};
  EXPECT_EQ(todayText(p), "03-05-2024");
  // From here the real date is used, so only its form can be checked: dashes at positions 2 and 5,
  // and the year from position 6.
  p.clock.fixed = false;
  std::string today = todayText(p);
  ASSERT_EQ(today.size(), 10u);
  EXPECT_TRUE(today[2] == '-' && today[5] == '-') << today;
  EXPECT_GE(std::stoi(today.substr(6)), 2024) << today;
}

}  // namespace

namespace {

// The screen a person would see now: the model with whatever it holds back drawn in.
Screen shownScreen(const Program& p) {
  // Draws into a copy, so that looking at the picture does not empty the held texts or change the
  // program under test.
  Screen shown = p.screen;
  drawHeldTexts(shown);
  return shown;
}

// Where the two screens first differ, or "" when they are the same, cursor and colours
// included.
std::string firstDifference(const Screen& a, const Screen& b) {
  // Cells are compared before the cursor and colours, so a result of "cursor" means that every
  // cell agrees. The text names the first place that differs, for the failure message.
  for (int row = 1; row <= screenRows; ++row)
    for (int column = 1; column <= screenColumns; ++column) {
      const Cell& x = cellAt(a, row, column);
      const Cell& y = cellAt(b, row, column);
      if (x.ch != y.ch || x.fg != y.fg || x.bg != y.bg)
        return "cell " + std::to_string(row) + "," + std::to_string(column);
    }
  if (a.row != b.row || a.column != b.column || a.pendingWrap != b.pendingWrap) return "cursor";
  if (a.fg != b.fg || a.bg != b.bg) return "colours";
  return "";
}

// One drawing step, done alike on a program that holds its rows and one that does not.
struct DrawStep {
  enum Kind { locateAt, colour, text, number, clear, line } kind;
  // The row is also the value that a number step prints: {number, 42} prints 42.
  int row = 1, column = 1;  // locateAt
  int fg = 7, bg = -1;      // colour (bg -1 keeps it)
  std::string value = {};   // text
  bool lineEnd = false;     // text, number
};

// Steps are data, so one list can drive both programs and they cannot be given different work.
void apply(Program& p, const DrawStep& step) {
  switch (step.kind) {
    case DrawStep::locateAt:
      locate(p, step.row, step.column);
      break;
    case DrawStep::colour:
      setColor(p, step.fg, step.bg);
      break;
    case DrawStep::text:
      printText(p, step.value, step.lineEnd);
      break;
    case DrawStep::number:
      printNumber(p, static_cast<float>(step.row), step.lineEnd);
      break;
    case DrawStep::clear:
      clearScreen(p);
      break;
    case DrawStep::line:
      newLine(p);
      break;
  }
}

}  // namespace

// Held rows change nothing anyone sees: after every step, the held program's screen with
// its held texts drawn is the screen of the program that drew at once, and once the
// holder lets go the models are the same. The steps are those of the progress rows (texts
// at one place, shorter after longer, other colours over them) and every edge of the
// console's rules: column 80, the pending wrap, a scroll from row 24, row 25, blinking
// colours, a background kept from before, more runs than are held, a clear, a number.
TEST(HeldRows, EveryScreenIsTheScreenDrawnAtOnce) {
  // In the lists below, the 0, 0, 7, -1 ahead of a text only fill the earlier fields; a text step
  // reads just its value and line end.
  std::vector<DrawStep> steps;
  // The merge's rows, record after record, lines of changing length.
  const char* lines[] = {"EDITOR3.ZIP       482  A text editor", "A.ZIP 1", "",
                         "DESCRIPTION LINE OF SOME LENGTH, LONGER THAN THE ONE BEFORE IT....",
                         "B.ZIP"};
  // Twelve records run through the five lines more than twice. Row 13 is not blanked between them,
  // so when "A.ZIP 1" follows the long first line, the tail of that line stays visible behind it.
  // A held text therefore cannot simply be dropped when a newer one starts at the same place.
  for (int record = 0; record < 12; ++record) {
    std::string line = lines[record % 5];
    steps.push_back({DrawStep::locateAt, 12, 1});
    steps.push_back({DrawStep::colour, 0, 0, 11});
    steps.push_back({DrawStep::text, 0, 0, 7, -1, "Last record added:"});
    steps.push_back({DrawStep::locateAt, 13, 1});
    steps.push_back({DrawStep::colour, 0, 0, 0, 11});
    steps.push_back({DrawStep::text, 0, 0, 7, -1, line + " ", true});
    steps.push_back({DrawStep::colour, 0, 0, 0, 0});
    steps.push_back({DrawStep::text, 0, 0, 7, -1, std::string(31, ' '), true});
    steps.push_back({DrawStep::locateAt, 8, 1});
    steps.push_back({DrawStep::colour, 0, 0, 5});  // the background kept from before
    steps.push_back({DrawStep::text, 0, 0, 7, -1, "Searching for:   "});
    steps.push_back({DrawStep::colour, 0, 0, 0, 5});
    steps.push_back({DrawStep::text, 0, 0, 7, -1, line.substr(0, 12) + "  ", true});
  }
  // Edges, and then a long stretch of steps from a fixed sequence of numbers.
  std::vector<DrawStep> edges = {
      {DrawStep::locateAt, 13, 1},
      {DrawStep::text, 0, 0, 7, -1, std::string(80, 'w'), true},
      {DrawStep::locateAt, 13, 70},
      {DrawStep::text, 0, 0, 7, -1, std::string(25, 'x')},
      {DrawStep::locateAt, 24, 5},
      {DrawStep::text, 0, 0, 7, -1, "scrolls", true},
      {DrawStep::locateAt, 25, 1},
      {DrawStep::text, 0, 0, 7, -1, "row 25"},
      {DrawStep::colour, 0, 0, 30, 9},
      {DrawStep::text, 0, 0, 7, -1, "blinking"},
      {DrawStep::locateAt, 23, 75},
      {DrawStep::text, 0, 0, 7, -1, std::string(90, 'y')},
      {DrawStep::number, 42, 0, 7, -1, "", true},
      {DrawStep::clear},
      {DrawStep::locateAt, 3, 80},
      {DrawStep::text, 0, 0, 7, -1, "ab"},
      {DrawStep::line},
  };
  steps.insert(steps.end(), edges.begin(), edges.end());
  unsigned state = 12345;
  // A small linear congruential generator with a fixed start, so a failing step can be reached
  // again by running the test again. Unsigned overflow wraps as defined, and the shift drops the
  // low bits, which repeat after few steps. The result is 0 to limit - 1.
  auto next = [&](unsigned limit) {
    state = state * 1103515245u + 12345u;
    return (state >> 8) % limit;
  };
  for (int i = 0; i < 3000; ++i) {
    switch (next(6)) {
      case 0:
      case 1:
        // Adding 1 keeps the position within rows 1 to 25 and columns 1 to 80; anything outside
        // would throw and end the test.
        steps.push_back(
            {DrawStep::locateAt, static_cast<int>(1 + next(25)), static_cast<int>(1 + next(80))});
        break;
      case 2:
        steps.push_back({DrawStep::colour, 0, 0, static_cast<int>(next(32)),
                         next(3) == 0 ? -1 : static_cast<int>(next(16))});
        break;
      case 5:
        // One in twenty of these becomes a line end, a number or a clear, about 25 in the 3000
        // steps; the others fall through and print text.
        if (next(20) == 0) {
          DrawStep::Kind kinds[] = {DrawStep::line, DrawStep::number, DrawStep::clear};
          steps.push_back({kinds[next(3)], static_cast<int>(next(99))});
          break;
        }
        [[fallthrough]];
      default:
        // A quarter of the texts may reach 169 characters, enough to wrap over rows and scroll;
        // the others have at most 19 and may be empty. A third finish with a line end.
        steps.push_back(
            {DrawStep::text, 0, 0, 7, -1,
             std::string(next(4) == 0 ? next(170) : next(20), static_cast<char>('a' + next(26))),
             next(3) == 0});
    }
  }

  Program atOnce = makeTestProgram();
  Program holding = makeTestProgram();
  holdProgressRows(holding);
  for (std::size_t i = 0; i < steps.size(); ++i) {
    apply(atOnce, steps[i]);
    apply(holding, steps[i]);
    // The holding program's own model may lag behind, so its picture is compared with the held
    // texts drawn in. Checking after each step stops at the first one that differs, before later
    // drawing can cover it.
    std::string difference = firstDifference(shownScreen(holding), atOnce.screen);
    ASSERT_EQ(difference, "") << "after step " << i;
  }
  EXPECT_FALSE(holding.screen.held.texts.empty());  // the steps ended with rows held back
  showHeldRows(holding);
  EXPECT_TRUE(holding.screen.held.texts.empty());
  // Now the model itself is compared, not a copy with the held texts drawn in: letting go must
  // have brought it fully up to date.
  EXPECT_EQ(firstDifference(holding.screen, atOnce.screen), "");
}

// Holders nest: the rows are drawn when the last one lets go.
TEST(HeldRows, TheLastHolderDrawsThem) {
  ProgramInTempDir t;
  holdProgressRows(t.p);
  holdProgressRows(t.p);
  locate(t.p, 5, 1);
  printText(t.p, "held");
  // screenRowTrimmed reads the model as it is, so a held text does not show there yet.
  EXPECT_EQ(screenRowTrimmed(t.p, 5), "");
  showHeldRows(t.p);
  EXPECT_EQ(screenRowTrimmed(t.p, 5), "");
  showHeldRows(t.p);
  EXPECT_EQ(screenRowTrimmed(t.p, 5), "held");
  printText(t.p, " now");  // no holder: drawn at once
  EXPECT_EQ(screenRowTrimmed(t.p, 5), "held now");
}

namespace {

// A job whose screen no terminal shows draws no progress rows while they are held, and
// still looks for Ctrl-Break at every one; outside the held stretch, and in a job with a
// screen, everything is drawn as always.
TEST(HeldRows, AnUnseenScreenDrawsNoHeldRows) {
  struct UnseenCase {
    const char* name;
    bool unseen;
    bool held;
    std::string rows;  // rows 5 and 6 after the rows are let go
  };
  // The rows are joined by "|", so "|" alone means that both stayed blank. "held  7" has two
  // blanks: one ends the text, the other stands in the number's sign place.
  const UnseenCase cases[] = {
      {"seen and held: drawn when let go", false, true, "held  7|CAPTIONVALUE"},
      {"unseen and held: nothing drawn", true, true, "|"},
      {"unseen, not held: drawn at once", true, false, "held  7|CAPTIONVALUE"},
  };
  for (const UnseenCase& testCase : cases) {
    ProgramInTempDir t;
    t.p.screenUnseen = testCase.unseen;
    if (testCase.held) holdProgressRows(t.p);
    // Neither condition is enough alone: an unseen job still draws outside a held stretch, and a
    // held stretch in a job with a screen only delays the drawing.
    EXPECT_EQ(rowsUnseen(t.p), testCase.unseen && testCase.held) << testCase.name;
    locate(t.p, 5, 1);
    printText(t.p, "held ");
    printNumber(t.p, 7);
    showHighlighted(t.p, 6, 3, "CAPTION", "VALUE");
    if (testCase.held) showHeldRows(t.p);
    EXPECT_EQ(screenRowTrimmed(t.p, 5) + "|" + screenRowTrimmed(t.p, 6), testCase.rows)
        << testCase.name;
    // All three cases hold again here, including the one that did not before, so the break check
    // is also tried where nothing would be drawn. The request is set once, and both calls must
    // throw on it.
    holdProgressRows(t.p);
    t.p.breakRequested = true;
    EXPECT_THROW(printText(t.p, "x"), CtrlBreak) << testCase.name;
    EXPECT_THROW(showHighlighted(t.p, 6, 3, "C", "V"), CtrlBreak) << testCase.name;
  }
}

}  // namespace
