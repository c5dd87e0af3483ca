#include "base/command_status.h"

#include "base/errno_messages.h"

namespace {

// Exit statuses from 64 on, one per message; a status below that is what any other
// interpreter may use for its own reasons. The order is what the two programs agree on:
// a new message goes at the end.
constexpr int firstStatus = 64;
struct StatusRow {
  Cause cause;
  const char* text;  // a message that is no cause of its own, or nullptr
};
constexpr StatusRow rows[] = {
    {Cause::diskFull, nullptr},         {Cause::deviceIoError, nullptr},
    {Cause::permissionDenied, nullptr}, {Cause::accessError, nullptr},
    {Cause::tooManyFiles, nullptr},     {Cause::outOfMemory, nullptr},
    {Cause::fileNotFound, nullptr},     {Cause::pathNotFound, nullptr},
    {{}, "File already exists"},        {Cause::badFileName, nullptr},
    {Cause::diskNotReady, nullptr},     {{}, "Illegal function call"},
    {{}, commandEndedAbnormally},
};
constexpr int messageCount = sizeof rows / sizeof rows[0];

std::string messageOf(const StatusRow& row) {
  return row.text ? row.text : causeMessage(row.cause);
}

}  // namespace

int exitStatusForFailure(std::string_view message) {
  for (int i = 0; i < messageCount; ++i)
    if (message == messageOf(rows[i])) return firstStatus + i;
  return firstStatus + messageCount;
}

std::string failureForExitStatus(int status) {
  if (status >= firstStatus && status < firstStatus + messageCount)
    return messageOf(rows[status - firstStatus]);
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
