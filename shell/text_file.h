// TextFile: one channel (1 to 17) with a DOS text file open for reading or appending.
#pragma once
#include <cstddef>
#include <string>

enum class FileMode { closed, reading, appending };

struct TextFile {
  FileMode mode = FileMode::closed;
  int fd = -1;
  std::string name;  // the name the program opened it under
  std::string path;  // the Linux path it resolved to
  // Our own read buffer, so that the Ctrl-Z and CR/LF rules are exactly ours.
  std::string buffer;
  std::size_t position = 0;   // next unread byte in buffer
  bool endOfData = false;     // physical end reached or a Ctrl-Z seen: nothing more to read
};

constexpr int channelCount = 17;
