#include "update/archive_open.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>
#include <vector>

namespace {

using FilterSupport = int (*)(archive*);

// The compressions of tar that the reader takes.
constexpr FilterSupport filterSupports[] = {
    archive_read_support_filter_gzip,     archive_read_support_filter_bzip2,
    archive_read_support_filter_compress, archive_read_support_filter_xz,
    archive_read_support_filter_lzma,     archive_read_support_filter_lzip,
    archive_read_support_filter_zstd,     archive_read_support_filter_lz4,
};

// Of those, the ones the linked library decompresses itself, found once per process (a fact
// of the library, not of the run). A library built without one of them would hand it to an
// outside program; that one is left out.
const std::vector<FilterSupport>& builtInFilters() {
  static const std::vector<FilterSupport> filters = [] {
    std::vector<FilterSupport> found;
    for (FilterSupport support : filterSupports) {
      ArchiveReader probe(archive_read_new(), archive_read_free);
      if (probe && support(probe.get()) == ARCHIVE_OK) found.push_back(support);
    }
    return found;
  }();
  return filters;
}

la_ssize_t readFile(archive*, void* data, const void** buffer) {
  auto* file = static_cast<ArchiveFile*>(data);
  *buffer = file->block;
  for (;;) {
    ssize_t got = read(file->fd, file->block, sizeof file->block);
    if (got > 0) {
      file->bytesRead += got;
      return got;
    }
    if (got == 0) {
      file->reachedEnd = true;
      return 0;
    }
    if (errno == EINTR) continue;
    if (file->readError == 0) file->readError = errno;
    return -1;
  }
}

la_int64_t seekFile(archive*, void* data, la_int64_t offset, int whence) {
  auto* file = static_cast<ArchiveFile*>(data);
  off_t reached = lseek(file->fd, static_cast<off_t>(offset), whence);
  if (reached < 0) {
    if (file->readError == 0) file->readError = errno;
    return ARCHIVE_FATAL;
  }
  return reached;
}

la_int64_t skipFile(archive* a, void* data, la_int64_t request) {
  auto* file = static_cast<ArchiveFile*>(data);
  off_t at = lseek(file->fd, 0, SEEK_CUR);
  if (at < 0) return 0;  // not seekable: libarchive reads over it instead
  return seekFile(a, data, request, SEEK_CUR) < 0 ? -1 : request;
}

// Whether the file begins as an archive of a format read here does: a cut-off ZIP has lost
// the directory at its end by which it is recognised, yet it is no other kind of file.
bool beginsAsArchive(int fd) {
  char start[8] = {};
  ssize_t got = pread(fd, start, sizeof start, 0);
  if (got < 6) return false;
  std::string_view head(start, static_cast<std::size_t>(got));
  for (std::string_view signature :
       {std::string_view("PK\3\4"), std::string_view("7z\xbc\xaf\x27\x1c"),
        std::string_view("Rar!"), std::string_view("MSCF"), std::string_view("\x1f\x8b"),
        std::string_view("BZh"),
        std::string_view("\xfd"
                         "7zXZ")})
    if (head.substr(0, signature.size()) == signature) return true;
  return head.substr(2, 3) == "-lh" || head.substr(2, 3) == "-lz";
}

bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

}  // namespace

ArchiveReader newArchiveReader() {
  ArchiveReader reader(archive_read_new(), archive_read_free);
  if (!reader) return reader;
  archive* a = reader.get();
  archive_read_support_format_zip_seekable(a);
  archive_read_support_format_lha(a);
  archive_read_support_format_rar(a);
  archive_read_support_format_rar5(a);
  archive_read_support_format_7zip(a);
  archive_read_support_format_cab(a);
  archive_read_support_format_tar(a);
  for (FilterSupport support : builtInFilters()) support(a);
  return reader;
}

bool openArchiveFile(const std::string& path, ArchiveFile& file, ArchiveReading& failed) {
  file.fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (file.fd < 0) {
    failed.verdict = ArchiveVerdict::unreadable;
    failed.error = errno;
    return false;
  }
  struct stat info;
  if (fstat(file.fd, &info) != 0) {
    failed.verdict = ArchiveVerdict::unreadable;
    failed.error = errno;
    return false;
  }
  if (!S_ISREG(info.st_mode)) {
    failed.verdict = ArchiveVerdict::notArchive;
    return false;
  }
  return true;
}

bool openArchive(const std::string& path, ArchiveFile& file, ArchiveReader& reader,
                 ArchiveReading& failed) {
  if (!openArchiveFile(path, file, failed)) return false;
  reader = newArchiveReader();
  if (!reader) {
    failed.verdict = ArchiveVerdict::overLimit;
    failed.text = "more memory than one archive may take";
    return false;
  }
  if (startReading(reader.get(), file)) return true;
  failed = failedReading(reader.get(), file, false);
  return false;
}

bool startReading(archive* a, ArchiveFile& file) {
  archive_read_set_callback_data(a, &file);
  archive_read_set_read_callback(a, readFile);
  archive_read_set_seek_callback(a, seekFile);
  archive_read_set_skip_callback(a, skipFile);
  return archive_read_open1(a) == ARCHIVE_OK;
}

ArchiveReading failedReading(archive* a, const ArchiveFile& file, bool headerSeen) {
  ArchiveReading reading;
  reading.bytesRead = file.bytesRead;
  const char* message = archive_error_string(a);
  reading.text = message ? message : "";
  if (file.readError != 0) {
    reading.verdict = ArchiveVerdict::unreadable;
    reading.error = file.readError;
  } else if (archive_errno(a) == ENOMEM) {
    reading.verdict = ArchiveVerdict::overLimit;
    reading.text = "more memory than one archive may take";
  } else if (contains(reading.text, "ncrypt") || contains(reading.text, "passphrase")) {
    reading.verdict = ArchiveVerdict::encrypted;
  } else if (contains(reading.text, "runcated") || contains(reading.text, "remature end")) {
    reading.verdict = ArchiveVerdict::truncated;
  } else if (!headerSeen && (reading.text.empty() || contains(reading.text, "Unrecognized"))) {
    reading.verdict = ArchiveVerdict::notArchive;
    if (beginsAsArchive(file.fd)) {
      reading.verdict = ArchiveVerdict::damaged;
      reading.text = "it begins as an archive, but the rest of one is not there";
    }
  } else {
    reading.verdict = ArchiveVerdict::damaged;
  }
  return reading;
}

std::string verdictText(const ArchiveReading& reading) {
  std::string detail = reading.text.empty() ? "" : ": " + reading.text;
  switch (reading.verdict) {
    case ArchiveVerdict::sound:
    case ArchiveVerdict::noDescription:
      return "sound";
    case ArchiveVerdict::notArchive:
      return "not an archive";
    case ArchiveVerdict::damaged:
      return "damaged" + detail;
    case ArchiveVerdict::truncated:
      return "truncated" + detail;
    case ArchiveVerdict::encrypted:
      return "encrypted" + detail;
    case ArchiveVerdict::unreadable:
      return std::string("cannot be read: ") + std::strerror(reading.error);
    case ArchiveVerdict::overLimit:
      return "over the limit" + detail;
  }
  return "";
}
