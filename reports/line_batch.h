// Lines bound for a file opened once for the length of a report, gathered and written in
// pieces of about 64 KiB rather than with a write of their own each. The file receives the
// same bytes; a job flushes the batch before it lets a failure or Ctrl-Break pass, so the
// lines it produced are in the file whichever way it ends.
#pragma once
#include <string>
#include <string_view>

#include "shell/program.h"

struct LineBatch {
  int channel = 0;
  std::string pending;  // whole lines, each with its CR LF
};

// Adds the line and its line end; writes the batch once it is large.
void addLine(Program& p, LineBatch& batch, std::string_view line);
// Writes what is pending. A failure to write leaves nothing pending; Ctrl-Break, which
// comes before the write, leaves it all.
void flushLines(Program& p, LineBatch& batch);
// For the way out of a job that a failure or Ctrl-Break ends: writes what it can and lets
// nothing more fail. A Ctrl-C or a signal already seen does not stop this last write.
void flushLinesQuietly(Program& p, LineBatch& batch) noexcept;
