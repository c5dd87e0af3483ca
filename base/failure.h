// The two ways a job can stop the program: a failure with its message, and Ctrl-Break.
#pragma once
#include <string>

// What a failure means to the program's decisions. Every decision reads the kind; the
// message is only shown, so rewording one changes nothing the program does.
enum class FailureKind : unsigned char {
  other,         // the step's failure, reported
  fileNotThere,  // the file named is not there (its folder is)
  pathNotThere,  // a folder on the way is not there, or the path cannot be followed
  badName,       // a name no file can have
  folderLocked,  // another job works in the folder: a job started later may succeed
};

// A failure of a primitive ("File not found", "Disk full", ...). The failure report
// names the step the program was in (Program::step) as the place where it happened.
struct Failure {
  std::string message;
  std::string file = {};  // the file it concerns, when there is one; the report names it
  FailureKind kind = FailureKind::other;
};

// The operator pressed Ctrl-C / Ctrl-Break, or SIGINT/SIGTERM/SIGHUP arrived.
// No covered lookup catches it.
struct CtrlBreak {
  bool hangup = false;  // SIGHUP: the terminal is gone, end without waiting for a key
};

// A key was wanted with none left and no terminal to wait on: in a test the key script ran
// out (the test's failure, never a hang); in an unattended job a step asked for an answer,
// and the job ends with status 1.
struct ScriptExhausted {};

[[noreturn]] inline void fail(const std::string& message) {
  throw Failure{message};
}

// Only a file, folder or name that is not there holds nothing; one that cannot be looked at
// may hold what is looked for.
inline bool isNotThere(const Failure& failure) {
  return failure.kind == FailureKind::fileNotThere || failure.kind == FailureKind::pathNotThere ||
         failure.kind == FailureKind::badName;
}

// The exit status of a job that ended on a failure: one another job held the folder for may
// simply run later (75, a temporary failure), any other is 1.
inline int exitStatusForFailure(const Failure& failure) {
  return failure.kind == FailureKind::folderLocked ? 75 : 1;
}
