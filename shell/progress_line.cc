/*
 * Redraws one standard error line with an unattended run's step and count, timed by a timestamp
 * kept in the Program record.
 */
#include "shell/progress_line.h"

#include <time.h>
#include <unistd.h>

#include <string>

#include "base/posix_io.h"

namespace {

long long nowMilliseconds() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

}  // namespace

void showProgressLine(Program& p) {
  if (!p.progressOnStandardError) return;
  long long now = nowMilliseconds();
  // A call 40 ms after a drawing returns with progressShownAt unchanged, so skipped calls never
  // postpone the next drawing.
  if (now - p.progressShownAt < 100) return;
  p.progressShownAt = now;
  const UpdateCounts& counts = p.settings.counts;
  // Erasing to the line's end keeps a shorter text from leaving a longer one's tail; a wrapped
  // line would defeat the carriage return.
  std::string line = "\r\x1b[K" + p.step.substr(0, 60);
  switch (p.progressCounter) {
    case ProgressCounter::masterLines:
      line += ": " + std::to_string(counts.masterLines) + " lines";
      break;
    case ProgressCounter::listingLines:
      line += ": " + std::to_string(counts.listingLines) + " files";
      break;
    case ProgressCounter::none:
      break;
  }
  writeWhole(STDERR_FILENO, line);  // a progress line that cannot be shown is no failure
}

void endProgressLine(Program& p) {
  if (p.progressOnStandardError) writeWhole(STDERR_FILENO, "\r\x1b[K");
}
