// TextFile: one channel (1 to 17) with a DOS text file open for reading or appending.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

enum class FileMode { closed, reading, appending };

struct TextFile {
  FileMode mode = FileMode::closed;
  int fd = -1;
  std::string name;  // the name the program opened it under
  std::string path;  // the Linux path it resolved to
  // Our own read buffer, so that the Ctrl-Z and CR/LF rules are exactly ours.
  std::string buffer;
  std::size_t position = 0;  // next unread byte in buffer
  bool endOfData = false;    // physical end reached or a Ctrl-Z seen: nothing more to read
  // The file itself, so that appending to a file open on another channel under another
  // spelling of its name is still refused.
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  // Appending: where a Ctrl-Z among the last 128 bytes cuts the file. The first write cuts
  // it there, so a file opened and closed without a write stays as it was.
  long long truncateAt = -1;
};

// A file a step appended to and closed, kept open so that the step's next line to it costs
// one write instead of an open, a look at its tail, a write and a close. What is on disk
// is the same either way: every line is written whole, at once, and nothing syncs.
struct KeptFile {
  std::string path;
  int fd = -1;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t keptAt = 0;  // when it was kept, counted in closings: the oldest goes first
};

// At most this many kept files by default (Program::keptFileLimit; the bucket build appends
// to many buckets in turn); the one kept longest is closed first.
constexpr std::size_t defaultKeptFileLimit = 64;

// The reader takes the file in pieces of this many bytes.
constexpr std::size_t readChunkSize = 16384;

constexpr int channelCount = 17;
