// Every archive is read in a child process that the kernel bounds: a reading that runs
// away (a decompressor that loops or grows without end) ends the child, never the job. The
// child lives for a whole step and reads archive after archive; one that reaches a limit
// is ended and the next archive goes to a fresh one. A break ends the child at once.
#pragma once
#include <sys/types.h>

#include <string>

#include "shell/program.h"
#include "update/archive_open.h"

// What the child does with an archive.
enum class ArchiveTask : char {
  readDescription = 'd',  // its FILE_ID.DIZ (readFileIdDiz)
  testWhole = 't',        // every entry decompressed and its check verified (testWholeArchive)
};

// The address space the child may take beyond what it starts with, and the processor time
// one archive may take: a base and one second more per so many bytes of the archive.
inline constexpr long long sandboxMemoryBytes = 256ll << 20;
struct ArchiveTimeLimit {
  long long baseSeconds;
  long long bytesPerSecond;
};
inline constexpr ArchiveTimeLimit descriptionTimeLimit{2, 64ll << 20};
inline constexpr ArchiveTimeLimit wholeTestTimeLimit{5, 4ll << 20};

// The child and our end of the socket to it; none until the first archive.
struct ArchiveSandbox {
  pid_t child = -1;
  int socket = -1;
};

// Reads the archive at the Linux path (of `size` bytes) in the child. An archive that
// reaches a limit, or ends the child any other way, is overLimit with what happened in
// words. A break (checkBreak) ends the child and goes on as the break it is.
ArchiveReading readInSandbox(Program& p, ArchiveSandbox& sandbox, ArchiveTask task,
                             const std::string& path, long long size);

// Ends the child (at once) and closes the socket; nothing when there is none.
void endSandbox(ArchiveSandbox& sandbox);
