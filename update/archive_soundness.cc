#include "update/archive_soundness.h"

#include <archive_entry.h>
#include <unistd.h>

#include "base/scope_exit.h"

ArchiveReading testWholeArchive(const std::string& path) {
  ArchiveFile file;
  ArchiveReading reading;
  ScopeExit closing([&] {
    if (file.fd >= 0) close(file.fd);
  });
  ArchiveReader reader(nullptr, archive_read_free);
  if (!openArchive(path, file, reader, reading)) return reading;
  archive* a = reader.get();
  bool headerSeen = false;
  for (;;) {
    archive_entry* entry = nullptr;
    int status = archive_read_next_header(a, &entry);
    if (status == ARCHIVE_EOF) break;
    // A warning on a header is a name this machine cannot convert: the data is still tested.
    if (status < ARCHIVE_WARN) return failedReading(a, file, headerSeen);
    headerSeen = true;
    if (archive_entry_is_encrypted(entry)) {
      reading = ArchiveReading{};
      reading.verdict = ArchiveVerdict::encrypted;
      reading.text = archive_entry_pathname(entry) ? archive_entry_pathname(entry) : "";
      reading.text = "needs a passphrase: " + reading.text;
      reading.bytesRead = file.bytesRead;
      return reading;
    }
    for (;;) {
      const void* block = nullptr;
      std::size_t size = 0;
      la_int64_t offset = 0;
      status = archive_read_data_block(a, &block, &size, &offset);
      if (status == ARCHIVE_EOF) break;
      // A warning on the data is a check found wrong (a ZIP entry's CRC).
      if (status != ARCHIVE_OK) return failedReading(a, file, true);
    }
  }
  // A compressed stream's own check is verified when the reader reaches its end.
  if (archive_read_close(a) != ARCHIVE_OK) return failedReading(a, file, true);
  reading.verdict = ArchiveVerdict::sound;
  reading.bytesRead = file.bytesRead;
  return reading;
}
