// The whole test of an archive: every entry decompressed and its check (a CRC, the
// format's own) verified, with nothing written anywhere.
#pragma once
#include <string>

#include "update/archive_open.h"

// Sound when every entry reads to its end with its check right; else what is wrong:
// notArchive, damaged, truncated, encrypted (an entry that needs a passphrase), unreadable
// (the errno of the failed open or read). Runs in the archive sandbox, which bounds it.
ArchiveReading testWholeArchive(const std::string& path);
