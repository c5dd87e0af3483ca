#include "reports/line_batch.h"

#include "base/failure.h"
#include "shell/files.h"

namespace {

constexpr std::size_t batchBytes = 65536;

}  // namespace

void addLine(Program& p, LineBatch& batch, std::string_view line) {
  batch.pending.append(line);
  batch.pending.append("\r\n");
  if (batch.pending.size() >= batchBytes) flushLines(p, batch);
}

void flushLines(Program& p, LineBatch& batch) {
  if (batch.pending.empty()) return;
  try {
    writeText(p, batch.channel, batch.pending);
  } catch (const CtrlBreak&) {
    throw;  // seen before anything was written: the lines stay for the way out
  } catch (...) {
    batch.pending.clear();  // some of them may be in the file: never write them twice
    throw;
  }
  batch.pending.clear();
}

void flushLinesQuietly(Program& p, LineBatch& batch) noexcept {
  try {
    if (!batch.pending.empty()) writeTextUnchecked(p, batch.channel, batch.pending);
  } catch (...) {
  }
  batch.pending.clear();
}
