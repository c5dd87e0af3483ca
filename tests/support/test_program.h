// What the in-process tests share: a fresh directory to work in, a Program driven by a
// key script with a fixed clock, and small file and screen readers.
#pragma once
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/program.h"

// A fresh temporary directory that is the current directory while the object lives.
struct TempDir {
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  std::string path;
  std::string previous;
};

// A Program without a terminal: keys come from p.keys, the date is 12-20-2026, the
// interpreter is the doscmd built beside the tests, COMSPEC is unset.
Program makeTestProgram();

// A fresh directory that is the current one while it lives, and a test Program to run in
// it: `ProgramInTempDir t;` then t.p (and t.dir.path where the test needs the folder).
struct ProgramInTempDir {
  TempDir dir;
  Program p = makeTestProgram();
};

// Today by the system clock as the real program's added lines carry it, mm-dd-yy.
std::string todayShort();

// Queues each byte of the text as one key ("\r" is Enter).
void typeKeys(Program& p, std::string_view text);
// Queues the text and then Enter.
void typeLine(Program& p, std::string_view text);

// The 80 characters of a screen row (code page 437 bytes).
std::string screenRow(const Program& p, int row);
// The row with trailing blanks removed.
std::string screenRowTrimmed(const Program& p, int row);

// Each text followed by CR LF, joined: the bytes of a DOS text file.
std::string dosLines(const std::vector<std::string>& texts);
// The text blank-padded on the right (or cut) to the width.
std::string padRight(std::string text, std::size_t width);

std::string readFileBytes(const std::string& path);
void writeFileBytes(const std::string& path, std::string_view bytes);
bool fileExists(const std::string& path);
// Waits until another process has made the file (a pid it notes, a marker), up to ten
// seconds; true once it is there. For a step held by a child, never to time a step.
bool waitForFile(const std::string& path);
// The names in the current directory, sorted.
std::string listDirectory(const std::string& path = ".");

// Root opens and writes anything, so refusals are tried as user nobody: runs the action in
// a child process that drops to uid 65534 when root, and returns what the action returned
// (or "child failed").
std::string runAsUnprivileged(const std::function<std::string()>& action);
