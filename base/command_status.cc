/*
 * Turns failure messages into exit statuses and back through one ordered table, and writes and
 * parses the line that carries a file name along. A status is 64 plus the message's index, so
 * inserting or reordering entries changes what the statuses mean.
 */
#include "base/command_status.h"

namespace {

// Exit statuses from 64 on, one per message; a status below that is what any other
// interpreter may use for its own reasons.
constexpr int firstStatus = 64;
constexpr const char* messages[] = {
    "Disk full",
    "Device I/O error",
    "Permission denied",
    "Path/File access error",
    "Too many files",
    "Out of memory",
    "File not found",
    "Path not found",
    "File already exists",
    "Bad file name",
    "Disk not ready",
    "Illegal function call",
    commandEndedAbnormally,
};
constexpr int messageCount = sizeof messages / sizeof messages[0];

}  // namespace

int exitStatusForFailure(std::string_view message) {
  for (int i = 0; i < messageCount; ++i)
    if (message == messages[i]) return firstStatus + i;
  // One past the last entry: 77 with 13 messages, which failureForExitStatus turns into "".
  return firstStatus + messageCount;
}

std::string failureForExitStatus(int status) {
  if (status >= firstStatus && status < firstStatus + messageCount)
    return messages[status - firstStatus];
  return "";
}

std::string commandReportLine(std::string_view message, std::string_view file) {
  std::string line(message);
  line += '\t';
  // A line feed in the file name would end the report line early, so it is replaced.
  for (char c : file) line += (c == '\n' || c == '\t') ? '?' : c;
  return line + '\n';
}

bool parseCommandReport(std::string_view text, std::string& message, std::string& file) {
  std::size_t end = text.find('\n');
  if (end == std::string_view::npos) return false;
  std::string_view line = text.substr(0, end);
  std::size_t tab = line.find('\t');
  // An empty message is refused; message and file stay untouched on every false return.
  if (tab == std::string_view::npos || tab == 0) return false;
  message = std::string(line.substr(0, tab));
  file = std::string(line.substr(tab + 1));
  return true;
}
