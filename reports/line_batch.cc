#include "reports/line_batch.h"

#include "shell/failure.h"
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
  std::string text = std::move(batch.pending);
  batch.pending.clear();
  writeText(p, batch.channel, text);
  // The room stays for the next batch.
  batch.pending = std::move(text);
  batch.pending.clear();
}

void flushLinesQuietly(Program& p, LineBatch& batch) noexcept {
  bool breakRequested = p.breakRequested;
  p.breakRequested = false;
  try {
    flushLines(p, batch);
  } catch (...) {
    batch.pending.clear();
  }
  p.breakRequested = breakRequested;
}
