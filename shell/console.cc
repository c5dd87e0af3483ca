/*
 * Keeps a character screen in p.screen and reads the operator's answers from the key queue p.keys.
 * Printing changes the cells, cursor and colours in memory; showScreen hands them to the terminal
 * if there is one, and checkBreak does that too every few steps. Keys come the other way: they are
 * moved from the terminal into p.keys, where pollKey, waitKey and the prompts take them. Held
 * texts are not in the cells yet, so code that writes or moves cells calls drawHeldTexts first.
 * Many calls start with checkBreak and so may throw CtrlBreak before they change anything.
 */
#include "shell/console.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "base/failure.h"
#include "base/posix_io.h"
#include "base/scope_exit.h"
#include "base/text_rules.h"
#include "shell/held_texts.h"
#include "shell/keys.h"
#include "shell/progress_line.h"
#include "shell/terminal.h"

namespace {

constexpr std::size_t maxAnswerLength = 255;
constexpr int windowCells = windowRows * screenColumns;

// The current foreground is kept whole, but only the low three bits of the background reach a
// cell: background 12 is stored as 4.
Cell blankCell(const Screen& s) {
  Cell cell;
  cell.ch = ' ';
  cell.fg = static_cast<std::uint8_t>(s.fg);
  cell.bg = static_cast<std::uint8_t>(s.bg & 7);
  return cell;
}

// Rows 1 to 24 move up one row; row 24 comes in blank in the current colours.
void scrollWindow(Screen& s) {
  // Held texts are tied to a row number, so they must be in the cells before the rows move; drawn
  // later they would land one row too low.
  drawHeldTexts(s);
  std::memmove(&s.cells[0][0], &s.cells[1][0], sizeof(Cell) * screenColumns * (windowRows - 1));
  Cell blank = blankCell(s);
  for (Cell& cell : s.cells[windowRows - 1]) cell = blank;
}

// A line end on row 25, which locate allows, also scrolls the window and leaves the cursor on row
// 24.
void lineEnd(Screen& s) {
  s.pendingWrap = false;
  s.column = 1;
  if (s.row >= windowRows) {
    scrollWindow(s);
    s.row = windowRows;
  } else {
    ++s.row;
  }
}

// A text that does not fit on the rest of the row starts on a fresh one: from column 75 there is
// room for 6 characters, so 6 stay and 7 go down together. In column 1 a fresh row would give no
// more room, so a long text starts there and wraps as it goes.
void writeText(Screen& s, std::string_view text, bool withLineEnd) {
  drawHeldTexts(s);
  std::size_t room = s.pendingWrap ? 0 : static_cast<std::size_t>(screenColumns - s.column + 1);
  if (text.size() > room && (s.column != 1 || s.pendingWrap)) lineEnd(s);
  const auto fg = static_cast<std::uint8_t>(s.fg);
  const auto bg = static_cast<std::uint8_t>(s.bg & 7);
  for (char c : text) {
    // The wrap waits for a further character. So 80 characters from column 1 and then a line end
    // move down one row, not two.
    if (s.pendingWrap) lineEnd(s);
    Cell& cell = s.cells[s.row - 1][s.column - 1];
    cell.ch = static_cast<std::uint8_t>(c);
    cell.fg = fg;
    cell.bg = bg;
    if (s.column == screenColumns)
      s.pendingWrap = true;
    else
      ++s.column;
  }
  if (withLineEnd) lineEnd(s);
}

// One run of a text on a row: `length` characters from `offset` on, from `column` on.
struct TextRun {
  int row = 0;
  int column = 0;
  std::size_t offset = 0;
  std::size_t length = 0;
};

// As writeText, but the text's runs are held back instead of drawn (see held_texts.h):
// false, with nothing changed, when the text would scroll the window, which has to move
// every cell there is.
bool holdWrittenText(Screen& s, std::string_view text, bool withLineEnd) {
  const auto fg = static_cast<std::uint8_t>(s.fg);
  const auto bg = static_cast<std::uint8_t>(s.bg & 7);
  // The usual text (a progress row's) fits on the row from the cursor on: one run.
  if (!s.pendingWrap && text.size() <= static_cast<std::size_t>(screenColumns - s.column + 1)) {
    // Given up before anything is held, so that writeText can start from the unchanged cursor.
    if (withLineEnd && s.row >= windowRows) return false;
    if (!text.empty()) holdText(s, s.row, s.column, fg, bg, text);
    int column = s.column + static_cast<int>(text.size());
    bool wrap = false;
    // Three characters from column 78 give 81: the cursor stays in column 80 with the wrap
    // pending, as writeText leaves it.
    if (column > screenColumns) {
      column = screenColumns;
      wrap = true;
    }
    if (withLineEnd) {
      ++s.row;
      column = 1;
      wrap = false;
    }
    s.column = column;
    s.pendingWrap = wrap;
    return true;
  }
  // Each further run needs endLine, which refuses from row 24 on, so a text starting on row 1
  // makes at most 24 runs and the array cannot overflow.
  TextRun runs[windowRows + 1];
  int count = 0;
  // The layout is worked out on copies; the screen is touched only once the whole text is known to
  // fit, which keeps the promise that false changes nothing.
  int row = s.row, column = s.column;
  bool wrap = s.pendingWrap;
  auto endLine = [&] {
    if (row >= windowRows) return false;
    wrap = false;
    column = 1;
    ++row;
    return true;
  };
  // The same fresh-row rule as in writeText. The two must agree, or a text would land elsewhere
  // depending on whether it is held.
  std::size_t room = wrap ? 0 : static_cast<std::size_t>(screenColumns - column + 1);
  if (text.size() > room && (column != 1 || wrap) && !endLine()) return false;
  for (std::size_t at = 0; at < text.size();) {
    if (wrap && !endLine()) return false;
    std::size_t length =
        std::min(text.size() - at, static_cast<std::size_t>(screenColumns - column + 1));
    runs[count++] = TextRun{row, column, at, length};
    at += length;
    column += static_cast<int>(length);
    if (column > screenColumns) {
      column = screenColumns;
      wrap = true;
    }
  }
  if (withLineEnd && !endLine()) return false;
  for (int i = 0; i < count; ++i)
    holdText(s, runs[i].row, runs[i].column, fg, bg, text.substr(runs[i].offset, runs[i].length));
  s.row = row;
  s.column = column;
  s.pendingWrap = wrap;
  return true;
}

// A step's text: held back while the step holds its progress rows, else drawn.
void putText(Screen& s, std::string_view text, bool withLineEnd) {
  // When holding is refused, writeText draws the earlier held texts before this one, so the order
  // of the texts is kept.
  if (s.held.holders > 0 && holdWrittenText(s, text, withLineEnd)) return;
  writeText(s, text, withLineEnd);
}

// The answer being typed: its characters lie on the screen one after the other from
// `anchor` (a cell index counted from 0 over the rows), and follow it when it scrolls.
struct AnswerLine {
  int anchor = 0;
  bool anchorPending = false;  // the prompt ended in column 80: the answer starts below
  std::string text;
  std::size_t cursor = 0;
  std::size_t drawn = 0;  // characters shown last time, blanked when the answer shrinks
  bool insert = true;
};

AnswerLine startAnswer(const Screen& s) {
  AnswerLine line;
  line.anchorPending = s.pendingWrap;
  // Row 3, column 11 gives 2 * 80 + 10 = 170. With a wrap pending on row 3 it gives 240, the first
  // cell of row 4.
  line.anchor = (s.row - 1) * screenColumns + (s.pendingWrap ? screenColumns : s.column - 1);
  return line;
}

Cell& cellAtIndex(Screen& s, int index) {
  return s.cells[index / screenColumns][index % screenColumns];
}

// Redraws the whole answer after each key, blanks what a longer answer left behind, and places the
// cursor from line.cursor.
void drawAnswer(Screen& s, AnswerLine& line) {
  drawHeldTexts(s);
  const int length = static_cast<int>(line.text.size());
  // Scrolls until the last character lies in the window, moving the anchor up with the text. An
  // empty answer never scrolls.
  while (length > 0 && line.anchor + length - 1 >= windowCells) {
    scrollWindow(s);
    line.anchor -= screenColumns;
  }
  Cell cell = blankCell(s);
  for (int i = 0; i < length; ++i) {
    cell.ch = static_cast<std::uint8_t>(line.text[static_cast<std::size_t>(i)]);
    cellAtIndex(s, line.anchor + i) = cell;
  }
  for (int i = length; i < static_cast<int>(line.drawn); ++i)
    cellAtIndex(s, line.anchor + i) = blankCell(s);
  line.drawn = line.text.size();

  // A cursor just past a character in column 80 waits there, as after printText.
  int at = line.anchor + static_cast<int>(line.cursor);
  // An empty answer after a prompt that filled row 3 has its anchor at 240; the step back to 239
  // keeps the cursor in column 80 of row 3, wrap pending. Without anchorPending, an empty answer
  // that starts in column 1 stays there.
  bool pending = line.cursor == line.text.size() && at % screenColumns == 0 && at > 0 &&
                 (length > 0 || line.anchorPending);
  if (pending) --at;
  s.row = at / screenColumns + 1;
  s.column = at % screenColumns + 1;
  s.pendingWrap = pending;
}

// Overwriting leaves the length alone, so the limit of 255 is tested only when a character is
// added. At the end of the text, overwrite mode adds as well.
void typeCharacter(Program& p, AnswerLine& line, char c) {
  if (!line.insert && line.cursor < line.text.size()) {
    line.text[line.cursor++] = c;
    return;
  }
  if (line.text.size() >= maxAnswerLength) {
    beep(p, 1000, 2);
    return;
  }
  line.text.insert(line.cursor++, 1, c);
}

void applyKey(Program& p, AnswerLine& line, const std::string& key) {
  // Cursor and function keys come as two bytes, the first of them zero; the size must be tested
  // too, as the other keys are compared as plain strings below.
  if (key.size() == 2 && key[0] == '\0') {
    if (key == keyLeft) {
      if (line.cursor > 0) --line.cursor;
    } else if (key == keyRight) {
      if (line.cursor < line.text.size()) ++line.cursor;
    } else if (key == keyHome) {
      line.cursor = 0;
    } else if (key == keyEnd) {
      line.cursor = line.text.size();
    } else if (key == keyInsert) {
      line.insert = !line.insert;
    } else if (key == keyDelete) {
      if (line.cursor < line.text.size()) line.text.erase(line.cursor, 1);
    }
    return;  // other function and cursor keys do nothing here
  }
  if (key == keyBackspace || key == "\x7f") {
    if (line.cursor > 0) line.text.erase(--line.cursor, 1);
  } else if (key == keyEscape) {
    line.text.clear();
    line.cursor = 0;
  } else if (key == keyCtrlA) {  // the control keys of Linux line editors
    line.cursor = 0;
  } else if (key == keyCtrlE) {
    line.cursor = line.text.size();
  } else if (key == keyCtrlU) {
    line.text.erase(0, line.cursor);
    line.cursor = 0;
  } else if (key == keyCtrlK) {
    // The cursor is never past the end of the text, which erase requires; at the end it removes
    // nothing.
    line.text.erase(line.cursor);
  } else {
    // A key may carry several characters. The cast lets bytes from 128 up through, which are
    // negative where char is signed.
    for (char c : key)
      if (static_cast<unsigned char>(c) >= 32 && c != '\x7f') typeCharacter(p, line, c);
  }
}

// Reads one edited answer at the cursor; Enter ends it, and the cursor then goes to column 1
// of the row below the answer.
std::string readAnswer(Program& p) {
  Screen& s = p.screen;
  AnswerLine line = startAnswer(s);
  for (;;) {
    std::string key = waitKey(p);
    if (key == keyEnter) break;
    applyKey(p, line, key);
    drawAnswer(s, line);
  }
  // Enter may come with the cursor in the middle of a long answer; moving it to the end first
  // makes the line end go below the answer's last row.
  line.cursor = line.text.size();
  drawAnswer(s, line);
  lineEnd(s);
  return line.text;
}

void showPrompt(Program& p, std::string_view prompt, bool questionMark) {
  std::string text(prompt);
  if (questionMark) text += "? ";
  writeText(p.screen, text, false);
}

// readAnswer has already gone to a new row, so this line end leaves a blank row above the message,
// unless "Overflow" was written there.
void redoFromStart(Program& p) {
  lineEnd(p.screen);
  writeText(p.screen, "Redo from start", true);
}

void requireRange(int value, int low, int high) {
  if (value < low || value > high) fail("Illegal function call");
}

}  // namespace

void checkBreak(Program& p) {
  // The terminal is looked at every few steps: its own throttles (keys every 10 ms, the
  // picture every 33 ms) need no clock reading before every one of a million steps.
  if (p.terminal && --p.stepsUntilTerminal <= 0) {
    p.stepsUntilTerminal = stepsPerTerminalLook;
    takeTypedKeys(p);
    showScreen(p, false);
  }
  if (p.progressOnStandardError) showProgressLine(p);
  int signal = pendingSignal();
  // The request is not cleared here, so a later call throws again while it stands. The flag in
  // CtrlBreak tells a hangup from the other causes.
  if (signal != 0 || p.breakRequested) throw CtrlBreak{signal == SIGHUP};
}

namespace {

// A break is only noted here; the next checkBreak throws it.
void takeTyped(Program& p, TypedKeys typed) {
  for (std::string& key : typed.keys) p.keys.push_back(std::move(key));
  if (typed.breakTyped) p.breakRequested = true;
}

}  // namespace

void showScreen(Program& p, bool complete) {
  if (p.terminal) refreshTerminal(*p.terminal, p.screen, complete);
}

void takeTypedKeys(Program& p) {
  if (p.terminal) takeTyped(p, drainTerminal(*p.terminal));
}

void waitForTypedKey(Program& p) {
  if (p.terminal) takeTyped(p, waitForTerminalKey(*p.terminal, p.screen));
}

// Without a terminal there is no pause either.
void showFrame(Program& p, int holdMs) {
  if (!p.terminal) return;
  showScreen(p, true);
  if (holdMs <= 0) return;
  sleepMilliseconds(holdMs);
}

void clearScreen(Program& p) {
  checkBreak(p);
  Screen& s = p.screen;
  drawHeldTexts(s);  // row 25 is not cleared
  Cell blank = blankCell(s);
  for (int row = 0; row < windowRows; ++row)
    for (Cell& cell : s.cells[row]) cell = blank;
  s.row = 1;
  s.column = 1;
  s.pendingWrap = false;
}

// Both values are checked before either is stored, so a refused call leaves the cursor alone.
// Clearing the pending wrap means that, with keepColumn after a full row, the next character
// overwrites column 80.
void locate(Program& p, int row, int column) {
  checkBreak(p);
  requireRange(row, 1, screenRows);
  if (column != keepColumn) requireRange(column, 1, screenColumns);
  Screen& s = p.screen;
  s.row = row;
  if (column != keepColumn) s.column = column;
  s.pendingWrap = false;
}

void setColor(Program& p, int foreground, int background) {
  checkBreak(p);
  requireRange(foreground, 0, 31);
  if (background != keepBackground) requireRange(background, 0, 15);
  p.screen.fg = foreground;
  if (background != keepBackground) p.screen.bg = background;
}

// While the rows are unseen neither the cells nor the cursor change, but a break is still noticed.
void printText(Program& p, std::string_view text, bool lineEnd) {
  checkBreak(p);
  if (rowsUnseen(p)) return;
  putText(p.screen, text, lineEnd);
}

// Looks for no break and holds nothing back: the text goes straight into the cells.
void printTextUnchecked(Program& p, std::string_view text, bool lineEnd) {
  writeText(p.screen, text, lineEnd);
}

void clearToRowEndUnchecked(Program& p) {
  Screen& s = p.screen;
  drawHeldTexts(s);
  if (s.pendingWrap) return;  // the row is full up to its last column
  Cell blank = blankCell(s);
  for (int column = s.column; column <= screenColumns; ++column) cellAt(s, s.row, column) = blank;
}

void printNumber(Program& p, float value, bool lineEnd) {
  checkBreak(p);
  if (rowsUnseen(p)) return;
  putText(p.screen, formatNumber(value), lineEnd);
}

void newLine(Program& p) {
  checkBreak(p);
  lineEnd(p.screen);
}

std::string promptText(Program& p, std::string_view prompt, bool questionMark) {
  checkBreak(p);
  for (;;) {
    showPrompt(p, prompt, questionMark);
    std::optional<std::string> value = parseTextAnswer(readAnswer(p));
    if (value) return *value;
    redoFromStart(p);
  }
}

float promptNumber(Program& p, std::string_view prompt) {
  checkBreak(p);
  for (;;) {
    showPrompt(p, prompt, true);
    NumberAnswer answer = parseNumberAnswer(readAnswer(p));
    if (answer.status == NumberAnswerStatus::ok) return answer.value;
    if (answer.status == NumberAnswerStatus::overflow) {
      lineEnd(p.screen);
      writeText(p.screen, "Overflow", false);
    }
    redoFromStart(p);
  }
}

// Does not wait: an empty string means no key is queued. checkBreak fetches keys only every few
// steps, so a key just typed may show up some calls later.
std::string pollKey(Program& p) {
  checkBreak(p);
  if (p.keys.empty()) return "";
  std::string key = std::move(p.keys.front());
  p.keys.pop_front();
  if (key == keyCtrlC) throw CtrlBreak{};
  return key;
}

void waitUntilKeyTyped(Program& p) {
  checkBreak(p);
  while (p.keys.empty()) {
    // With no terminal nothing can add a key any more, so waiting would never end.
    if (!p.terminal) throw ScriptExhausted{};
    waitForTypedKey(p);
    checkBreak(p);
  }
}

std::string waitKey(Program& p) {
  forgetKnownNames(p.knownNames);  // the keeper may change the folder while we wait
  {
    p.screen.cursorVisible = true;
    // Hides the cursor again also when the wait ends in an exception.
    ScopeExit hiding([&] { p.screen.cursorVisible = false; });
    waitUntilKeyTyped(p);
  }
  std::string key = std::move(p.keys.front());
  p.keys.pop_front();
  if (key == keyCtrlC) throw CtrlBreak{};
  return key;
}

void discardTypeAhead(Program& p) {
  // Keys still in the terminal are fetched first, or they would arrive after the clearing. A break
  // among them survives in breakRequested.
  takeTypedKeys(p);
  p.keys.clear();
}

// Pitch and length are ignored; the count goes up even without a terminal.
void beep(Program& p, int, int) {
  checkBreak(p);
  ++p.beepCount;
  if (p.terminal) ringBell(*p.terminal);
}

std::string todayText(Program& p) {
  checkBreak(p);
  int year = p.clock.year, month = p.clock.month, day = p.clock.day;
  if (!p.clock.fixed) {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    year = local.tm_year + 1900;
    month = local.tm_mon + 1;
    day = local.tm_mday;
  }
  char text[16];
  std::snprintf(text, sizeof text, "%02d-%02d-%04d", month, day, year);
  return text;
}

timespec fileClockTick(const Program& p) {
  if (p.clock.fileTickFixed) return p.clock.fileTick;
  timespec now{};
  // The coarse clock gives the time of the kernel's last tick, so two calls close together may
  // return the same value.
  clock_gettime(CLOCK_REALTIME_COARSE, &now);
  return now;
}

// Holds nest: each call needs its own showHeldRows, and the texts are drawn when the last holder
// lets go.
void holdProgressRows(Program& p) {
  ++p.screen.held.holders;
}

void showHeldRows(Program& p) {
  Screen& s = p.screen;
  if (s.held.holders > 0) --s.held.holders;
  if (s.held.holders == 0) drawHeldTexts(s);
}

bool rowsUnseen(const Program& p) {
  return p.screenUnseen && p.screen.held.holders > 0;
}

// The colour also serves as the background of the value, so it must be 0 to 15, although a
// foreground may go up to 31. Afterwards the colours stay at this colour on 0.
void showHighlighted(Program& p, int row, int colour, std::string_view caption,
                     std::string_view value) {
  if (rowsUnseen(p)) return checkBreak(p);
  locate(p, row, 1);
  setColor(p, colour);
  printText(p, caption);
  setColor(p, 0, colour);
  printText(p, value, true);
  setColor(p, colour, 0);
}
