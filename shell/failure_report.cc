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

void say(Program& p, std::string_view text, bool lineEnd) {
  quietly([&] { printTextUnchecked(p, text, lineEnd); });
}

void dropTypedKeys(Program& p) {
  quietly([&] { takeTypedKeys(p); });
  p.keys.clear();
  p.breakRequested = false;  // a Ctrl-C typed ahead goes with the other keys
}

// One key, not echoed. Ctrl-C, or a signal that asks the program to stop, counts as that
// key. Without a terminal (a test) there is nobody to wait for.
void waitForAnyKey(Program& p) {
  for (;;) {
    if (!p.keys.empty()) {
      p.keys.pop_front();
      break;
    }
    if (p.breakRequested || !p.terminal || pendingSignal() != 0) break;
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
  say(p, "", true);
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
  say(p, "", true);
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
