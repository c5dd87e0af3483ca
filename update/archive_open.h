// An archive opened for reading with libarchive, over a descriptor of our own: the reader
// takes exactly the formats a library of downloadable files holds, and what the file
// itself does (a read error, its end, the bytes read) is noted beside what libarchive says,
// so that a damaged archive and a disk that fails are told apart.
#pragma once
#include <archive.h>

#include <memory>
#include <string>

// What became of reading one archive, as the sandbox hands it back.
enum class ArchiveVerdict : int {
  sound = 0,      // read whole and found right (a description: its FILE_ID.DIZ found)
  noDescription,  // an archive without a FILE_ID.DIZ that may be read
  notArchive,     // no archive of a format read here (or no regular file)
  damaged,        // a check or a structure found wrong
  truncated,      // the file ends before the archive does
  encrypted,      // an entry that needs a passphrase
  unreadable,     // the file could not be opened or read (error holds the errno)
  overLimit,      // it took more memory or processor time than one archive may
};

struct ArchiveReading {
  ArchiveVerdict verdict = ArchiveVerdict::sound;
  int error = 0;            // unreadable: the errno of the open or read that failed
  std::string text;         // a description: the FILE_ID.DIZ; else what was wrong, in words
  long long bytesRead = 0;  // bytes of the file read
};

// The file under the reader; libarchive's callbacks read it and note what they met.
struct ArchiveFile {
  int fd = -1;
  int readError = 0;  // the first errno a read, seek or skip of the file gave
  bool reachedEnd = false;
  long long bytesRead = 0;
  char block[64 * 1024];
};

using ArchiveReader = std::unique_ptr<archive, decltype(&archive_read_free)>;

// A reader of ZIP (by its central directory, so that passing over an entry is a seek), LHA,
// RAR, 7-Zip, cabinet and tar, plain or compressed by a filter the library decompresses
// itself. Formats that read other files named inside them (mtree) or take any text (raw)
// stay out, and no outside program is ever started.
ArchiveReader newArchiveReader();

// Opens the file without waiting (a FIFO put where a file was would block) and looks at it
// before a byte is read: only a regular file can be an archive. Nothing on success; else
// what the reading comes to (unreadable with the errno, or notArchive).
bool openArchiveFile(const std::string& path, ArchiveFile& file, ArchiveReading& failed);

// Hands the open file to the reader; false when libarchive refuses it at once.
bool startReading(archive* a, ArchiveFile& file);

// Opens the file and starts a reader on it: false, with what the reading comes to, when the
// file cannot be opened, no reader can be made or libarchive refuses the file at once. The
// caller closes file.fd, also after a refusal.
bool openArchive(const std::string& path, ArchiveFile& file, ArchiveReader& reader,
                 ArchiveReading& failed);

// What a failure of libarchive's comes to, told by what the file met: a read error is the
// file's (unreadable), running out of memory is over the limit, the end of the file before
// the archive's is truncated, and anything else is damage (or no archive at all, when
// nothing of one was recognised).
ArchiveReading failedReading(archive* a, const ArchiveFile& file, bool headerSeen);

// The verdict in the words of a report line ("damaged: ZIP bad CRC").
std::string verdictText(const ArchiveReading& reading);
