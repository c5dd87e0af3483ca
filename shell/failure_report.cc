#include "shell/failure_report.h"

#include <time.h>

#include "base/posix_io.h"
#include "shell/console.h"
#include "shell/files.h"
#include "shell/terminal.h"

namespace {

// The report is the program's last word: nothing in it may fail or be interrupted again,
// so every piece runs on its own and what goes wrong is passed over.
template <typename Action>
void quietly(Action action) {
  try {
    action();
  } catch (...) {
  }
}

// Each text of the report ends its row: the report comes wherever the job stood, often on
// its progress rows, and what they showed past the text would read as part of it.
void say(Program& p, std::string_view text, bool lineEnd) {
  quietly([&] {
    printTextUnchecked(p, text);
    clearToRowEndUnchecked(p);
    if (lineEnd) printTextUnchecked(p, "", true);
  });
}

void lineEnd(Program& p) {
  quietly([&] { printTextUnchecked(p, "", true); });
}

void dropTypedKeys(Program& p) {
  quietly([&] { takeTypedKeys(p); });
  p.keys.clear();
  p.breakRequested = false;  // a Ctrl-C typed ahead goes with the other keys
}

// One key, not echoed. Ctrl-C, or a signal that asks the program to stop, counts as that
// key. Without a terminal (a test) there is nobody to wait for, and on a terminal too small
// to show the report nobody can read it or answer it (its keys are refused): the program
// ends at once.
void waitForAnyKey(Program& p) {
  for (;;) {
    if (!p.keys.empty()) {
      p.keys.pop_front();
      break;
    }
    if (p.breakRequested || !p.terminal || pendingSignal() != 0) break;
    if (terminalTooSmall(*p.terminal)) break;
    p.screen.cursorVisible = true;
    bool failed = false;
    try {
      waitForTypedKey(p);
    } catch (...) {
      failed = true;
    }
    if (failed) break;
  }
  p.screen.cursorVisible = false;
  p.breakRequested = false;
}

// From closing the channels on, the same for a failure and a break.
void endReport(Program& p) {
  quietly([&] { closeAll(p); });
  say(p, "", true);
  say(p, "Hit any key to return to system", false);
  if (p.terminal) {
    quietly([&] { showScreen(p, true); });
    sleepMilliseconds(
        500);  // so that a key pressed just as the program stopped does not end the report
  }
  dropTypedKeys(p);
  waitForAnyKey(p);
  // The row below is where the shell goes on once the program has ended.
  lineEnd(p);
  say(p, "", false);
}

}  // namespace

std::string failureText(const Program& p, const Failure& failure) {
  std::string text = failure.message;
  if (!p.step.empty()) text += (text.empty() ? "" : " ") + p.step;
  if (!failure.file.empty()) text += " (" + failure.file + ")";
  return text;
}

void reportFailure(Program& p, const Failure& failure) {
  acknowledgeSignal();
  lineEnd(p);  // the row the job stood on keeps what it showed
  say(p, failureText(p, failure), true);
  endReport(p);
}

void reportBreak(Program& p, const CtrlBreak& interrupt) {
  if (!interrupt.hangup) acknowledgeSignal();
  dropTypedKeys(p);
  if (interrupt.hangup) {
    // The terminal is gone: nobody can read the report or press a key.
    quietly([&] { closeAll(p); });
    return;
  }
  say(p, "*Break*", false);
  endReport(p);
}
