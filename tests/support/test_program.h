// What the in-process tests share: a fresh directory to work in, a Program driven by a
// key script with a fixed clock, and small file and screen readers.
#pragma once
#include <string>
#include <string_view>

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

// Queues each byte of the text as one key ("\r" is Enter).
void typeKeys(Program& p, std::string_view text);
// Queues the text and then Enter.
void typeLine(Program& p, std::string_view text);

// The 80 characters of a screen row (code page 437 bytes).
std::string screenRow(const Program& p, int row);
// The row with trailing blanks removed.
std::string screenRowTrimmed(const Program& p, int row);

std::string readFileBytes(const std::string& path);
void writeFileBytes(const std::string& path, std::string_view bytes);
bool fileExists(const std::string& path);
// The names in the current directory, sorted.
std::string listDirectory(const std::string& path = ".");
