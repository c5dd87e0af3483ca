// How the command interpreter tells qexupdate that a command could not do its work: its
// exit status names the failure, and one line on the report descriptor names the file.
// A command's ordinary complaints (a directory that does not exist, a pattern that
// matches nothing) are results, not failures: the interpreter then exits with 0.
#pragma once
#include <string>
#include <string_view>

// The environment variable that gives the report descriptor's number to the interpreter.
inline constexpr const char* commandReportVariable = "DOSCMD_REPORT_FD";

// The message for a command killed by a signal, and for one that exited with a status no
// message has (another interpreter's own way of saying it failed).
inline constexpr const char* commandEndedAbnormally = "Command ended abnormally";
inline constexpr const char* commandFailed = "Command failed";

// The exit status for a failure message (never 0); unknown messages share one status.
int exitStatusForFailure(std::string_view message);
// The message an exit status stands for; "" for 0 and for a status no message has.
std::string failureForExitStatus(int status);

// The report line: the message, a tab, the file it concerns (may be empty), a line feed.
std::string commandReportLine(std::string_view message, std::string_view file);
// Splits the first report line of what the report descriptor delivered; false when there
// is none.
bool parseCommandReport(std::string_view text, std::string& message, std::string& file);
