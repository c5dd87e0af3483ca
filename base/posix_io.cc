/*
 * Loops over partial reads and writes until the data ends or a call fails, turning failures into
 * errno values.
 */
#include "base/posix_io.h"

#include <time.h>
#include <unistd.h>

int readToEnd(int fd, std::string& bytes) {
  char chunk[65536];
  for (;;) {
    ssize_t got = retryInterrupted([&] { return read(fd, chunk, sizeof chunk); });
    if (got < 0) return errno;
    if (got == 0) return 0;
    bytes.append(chunk, static_cast<std::size_t>(got));
  }
}

void sleepMilliseconds(long milliseconds) {
  // 1500 gives 1 second and 500000000 nanoseconds; nanosleep refuses a nanosecond field of a full
  // second.
  timespec span{milliseconds / 1000, (milliseconds % 1000) * 1000000L};
  nanosleep(&span, nullptr);
}

int writeWhole(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t written = retryInterrupted([&] { return write(fd, bytes.data(), bytes.size()); });
    if (written < 0) return errno;
    // Without this exit, a write taking nothing would repeat forever.
    if (written == 0) return EIO;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return 0;
}
