// The two ways a job can stop the program: a failure with its message, and Ctrl-Break.
#pragma once
#include <string>

// A failure of a primitive ("File not found", "Disk full", ...). The failure report
// names the step the program was in (Program::step) as the place where it happened.
struct Failure {
  std::string message;
  std::string file = {};  // the file it concerns, when there is one; the report names it
};

// The operator pressed Ctrl-C / Ctrl-Break, or SIGINT/SIGTERM/SIGHUP arrived.
// No covered lookup catches it.
struct CtrlBreak {
  bool hangup = false;  // SIGHUP: the terminal is gone, end without waiting for a key
};

// A key script in a test ran out: always a test failure, never a hang.
struct ScriptExhausted {};

[[noreturn]] inline void fail(const std::string& message) {
  throw Failure{message};
}
