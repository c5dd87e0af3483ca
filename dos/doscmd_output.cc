// doscmd's output and its two ways of telling a failure: a complaint on the output that
// lets the line go on, and a failure that stops the interpreter with its status.
#include "base/posix_io.h"
#include "dos/doscmd.h"

void writeOutput(Output& out, std::string_view bytes) {
  if (out.buffer) {
    out.buffer->append(bytes);
    return;
  }
  // After a failed write nothing more goes there: a later piece would leave a hole.
  if (out.error == 0) out.error = writeWhole(out.fd, bytes);
}

void writeMessage(Output& out, std::string_view message) {
  writeOutput(out, std::string(message) + "\r\n");
}

void reportFailure(Doscmd&, Output& out, std::string_view message) {
  writeMessage(out, message);
}

void stopCommand(Doscmd& d, std::string_view message, std::string_view file) {
  if (!d.fatalMessage.empty()) return;  // the first cause is the one to tell
  d.fatalMessage = std::string(message);
  d.fatalFile = std::string(file);
}

void refuseCommand(Doscmd& d, Output& out, std::string_view words) {
  if (!d.fatalMessage.empty()) return;
  writeMessage(out, words);
  stopCommand(d, "Illegal function call", "");
}

void failCommand(Doscmd& d, Output& out, std::string_view message, std::string_view file) {
  if (!d.fatalMessage.empty()) return;
  writeMessage(
      out, file.empty() ? std::string(message) : std::string(message) + " - " + std::string(file));
  stopCommand(d, message, file);
}
