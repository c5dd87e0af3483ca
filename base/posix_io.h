// The few ways both programs talk to descriptors: a call retried when a signal cut it
// short, a descriptor read to its end, bytes written whole.
#pragma once
#include <cerrno>
#include <string>
#include <string_view>

// Calls again while the call fails with EINTR; the result of the last call.
template <typename Call>
auto retryInterrupted(Call call) {
  for (;;) {
    auto result = call();
    if (result >= 0 || errno != EINTR) return result;
  }
}

// Appends what the descriptor holds, up to its end; 0, or the errno of the read that failed.
int readToEnd(int fd, std::string& bytes);

// Sleeps about that long; a signal may cut it short, and the caller looks again anyway.
void sleepMilliseconds(long milliseconds);

// Writes all the bytes; 0, or the errno of the write that failed (EIO for a write that
// took nothing).
int writeWhole(int fd, std::string_view bytes);
