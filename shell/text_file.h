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
  // Appending: whole lines written to the channel but not yet to the file (see below).
  std::string gathered;
};

// A file a step appended to and closed, kept open so that the step's next line to it costs
// no open, no look at its tail and no close. Its gathered lines stay with it.
struct KeptFile {
  std::string path;
  int fd = -1;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t keptAt = 0;  // when it was kept, counted in closings: the oldest goes first
  std::string gathered;
};

// The lines written to a file are gathered and go to it in pieces, each ending on a line
// end, so that what is on disk is whole lines at every moment and a killed run loses at
// most the lines still gathered. They are written when a file holds this many bytes of
// them, when all files together hold more than gatherTotalBytes, before a command runs,
// before the file is read (under any name) or synced, and when the step closes everything.
constexpr std::size_t gatherPieceBytes = 65536;
constexpr std::size_t gatherTotalBytes = 1u << 20;

// At most this many kept files by default (Program::keptFileLimit; the bucket build appends
// to many buckets in turn); the one kept longest is closed first.
constexpr std::size_t defaultKeptFileLimit = 64;

// The reader takes the file in pieces of this many bytes.
constexpr std::size_t readChunkSize = 16384;

constexpr int channelCount = 17;
