// Console primitives: the screen model, prompts with line editing, keys, beep and date.
#pragma once
#include <string>
#include <string_view>

#include "shell/program.h"

constexpr int keepColumn = -1;
constexpr int keepBackground = -1;

// Blanks rows 1 to 24 in the current colours; cursor to row 1, column 1.
void clearScreen(Program& p);
// Moves the cursor; out of range is Failure "Illegal function call".
void locate(Program& p, int row, int column = keepColumn);
// Foreground 0 to 31 (16 and up blink), background 0 to 15 (low three bits show).
void setColor(Program& p, int foreground, int background = keepBackground);
// Writes at the cursor with the wrap, pending-wrap and scrolling rules; then a line end if asked.
void printText(Program& p, std::string_view text, bool lineEnd = false);
void printNumber(Program& p, float value, bool lineEnd = false);
// Line end: column 1 of the next row, or a scroll of rows 1 to 24 on row 24.
void newLine(Program& p);
// At column 1 of the row: the caption in its colour, then the value in black on that colour
// and a line end; the caption's colour on black is restored after it.
void showHighlighted(Program& p, int row, int colour, std::string_view caption,
                     std::string_view value);
// printText without the Ctrl-Break check: for the last words of the failure and break
// reports, which must come out even while an interrupt is still pending.
void printTextUnchecked(Program& p, std::string_view text, bool lineEnd = false);
// Blanks the cursor's row from the cursor to its end in the current colours; the cursor
// stays. Also without the check: the reports' texts end their rows with it, so that no
// piece of what a job drew there before reads as part of them.
void clearToRowEndUnchecked(Program& p);

// The progress rows a step draws for every record, faster than any terminal shows them:
// from holdProgressRows to showHeldRows (every way out of the step), what printText and
// printNumber draw is held back and goes into the screen model when the screen is next
// shown (the terminal's next picture, a key wait), when anything else draws, and at
// showHeldRows. Every picture, and the model once the step is over, is exactly what
// drawing at once would have made. The cursor and the colours move at once, as always.
// Holders nest.
void holdProgressRows(Program& p);
void showHeldRows(Program& p);
// True while a step holds its progress rows in a job whose screen no terminal will ever show
// (Program::screenUnseen): printText, printNumber and showHighlighted then draw nothing, and
// still look for Ctrl-Break. The summary of such a job comes from the counts, not the screen.
bool rowsUnseen(const Program& p);

// Shows the prompt ("? " after it unless questionMark is false), reads an edited answer of
// up to 255 characters, and repeats on an unacceptable answer ("Redo from start").
std::string promptText(Program& p, std::string_view prompt, bool questionMark = true);
float promptNumber(Program& p, std::string_view prompt);

// Never waits: "" when no key is queued, else the next key.
std::string pollKey(Program& p);
// Waits (without spinning) until a key is queued; the key stays queued.
void waitUntilKeyTyped(Program& p);
// Waits for and removes the next key. Ctrl-C is Ctrl-Break.
std::string waitKey(Program& p);
// Drops every key already typed.
void discardTypeAhead(Program& p);

// Sounds the speaker (the terminal bell); duration in clock ticks of 1/18.2 s.
void beep(Program& p, int frequency, int ticks);
// Today's date as mm-dd-yyyy.
std::string todayText(Program& p);
// The file clock's current tick: a file stamped in it may change again within the tick
// without its times changing.
timespec fileClockTick(const Program& p);

// Called before every step: takes in what the terminal has typed without waiting, keeps the
// terminal picture current (throttled), and throws CtrlBreak on Ctrl-C or a signal.
void checkBreak(Program& p);

// The console's side of the terminal (nothing without one): the screen model shown on it,
// every 33 ms or now when complete, and the keys it has typed taken into the type-ahead
// queue (a Ctrl-C among them requests a break).
void showScreen(Program& p, bool complete);
void takeTypedKeys(Program& p);
// Shows the whole screen and waits until a key is typed, a Ctrl-C or a signal comes.
void waitForTypedKey(Program& p);
// Shows the whole screen now as one frame of an animation and holds it about holdMs (a
// signal ends the pause early). Without a terminal (a test's key script) nothing is shown and
// nothing waits, so tests never slow down.
void showFrame(Program& p, int holdMs);
