// COPY, DEL, RENAME and TYPE.
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/dos_names.h"
#include "base/errno_messages.h"
#include "base/failure.h"
#include "base/posix_io.h"
#include "base/text_rules.h"
#include "dos/doscmd.h"

namespace {

bool hasWildcard(std::string_view name) {
  return name.find_first_of("?*") != std::string::npos;
}

std::string joinPath(const std::string& directory, const std::string& name) {
  if (directory == ".") return name;
  return directory.back() == '/' ? directory + name : directory + "/" + name;
}

// True for a regular file (a link followed); false for anything else and for a name with
// nothing behind it: gone since the folder was read, a dangling link or a loop of links.
// A file that cannot be looked at is a failure naming it: it may well be there.
bool isRegularFile(const std::string& path) {
  struct stat info;
  if (stat(path.c_str(), &info) == 0) return S_ISREG(info.st_mode);
  if (errno == ENOENT || errno == ENOTDIR || errno == ELOOP) return false;
  throw failureForErrno(errno, path);
}

// lstat, or false for a name that is not there; any other failure to look is thrown.
bool lookAt(const std::string& path, struct stat& info) {
  if (lstat(path.c_str(), &info) == 0) return true;
  if (errno == ENOENT || errno == ENOTDIR) return false;
  throw failureForErrno(errno, path);
}

// The regular files a name or pattern stands for, in listing order. A plain name stands
// for every name whose DOS form equals it but for case; the padded comparison of a pattern
// would also take names that differ only in trailing blanks.
std::vector<std::string> matchingFiles(const std::string& directory, const std::string& name) {
  std::vector<std::string> files;
  if (name.empty()) return files;
  for (const std::string& found : matchingNames(directory, name)) {
    if (!hasWildcard(name) && !sameIgnoringCase(dosFormOf(found), name)) continue;
    if (isRegularFile(joinPath(directory, found))) files.push_back(joinPath(directory, found));
  }
  return files;
}

constexpr std::size_t joinedPieceBytes = 65536;

// Appends one file to an open descriptor; a text source ends at its first end-of-file mark.
// 0, or the errno of the read or write that failed (a source gone since it was listed
// has nothing to add). With `joined`, the bytes gather there and go out in pieces of 64 KiB
// (a join of thousands of small listings is then a few writes); the caller writes the rest.
int appendFile(const std::string& source, int destination, bool text,
               std::string* joined = nullptr) {
  int fd = open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return errno == ENOENT ? 0 : errno;
  char chunk[65536];
  int error = 0;
  while (error == 0) {
    ssize_t got = retryInterrupted([&] { return read(fd, chunk, sizeof chunk); });
    if (got < 0) error = errno;
    if (got <= 0) break;
    size_t length = static_cast<size_t>(got);
    bool atMark = false;
    if (text)
      for (size_t i = 0; i < length; ++i)
        if (chunk[i] == '\x1a') {
          length = i;
          atMark = true;
          break;
        }
    if (joined) {
      joined->append(chunk, length);
      if (joined->size() >= joinedPieceBytes) {
        error = writeWhole(destination, *joined);
        joined->clear();
      }
    } else {
      error = writeWhole(destination, std::string_view(chunk, length));
    }
    if (atMark) break;
  }
  close(fd);
  return error;
}

bool isSwitch(const std::string& word) {
  return word.size() == 2 && word[0] == '/' &&
         std::string_view("aAbBvV").find(word[1]) != std::string_view::npos;
}

void copyMessage(Output& out, size_t copied) {
  std::string count = std::to_string(copied);
  writeMessage(
      out, std::string(count.size() < 9 ? 9 - count.size() : 0, ' ') + count + " file(s) copied");
}

}  // namespace

// copy SOURCE DEST: a pattern joins every matching file in listing order into DEST (each
// read as text, up to an end-of-file mark); a single named file is copied byte for byte.
// DEST an existing directory: each file goes into it under its own name.
void runCopy(Doscmd& d, const std::vector<std::string>& arguments, Output& out) {
  std::vector<std::string> operands;
  for (const std::string& argument : arguments)
    if (!isSwitch(argument)) operands.push_back(argument);
  if (operands.size() < 2) return refuseCommand(d, out, "Required parameter missing");
  if (operands.size() > 2) return refuseCommand(d, out, "Too many parameters");
  std::string directory, pattern;
  splitDosPath(operands[0], directory, pattern);
  std::vector<std::string> sources = matchingFiles(directory, pattern);
  std::string destination = resolveDosPath(operands[1]);
  // The destination as it stands, a link not followed: a link is never written through,
  // nor taken for the directory it leads to.
  struct stat destinationInfo;
  bool destinationExists = lookAt(destination, destinationInfo);
  size_t copied = 0;

  if (destinationExists && S_ISDIR(destinationInfo.st_mode)) {
    for (const std::string& source : sources) {
      std::string name = source.substr(source.find_last_of('/') + 1);
      std::string target = joinPath(destination, name);
      struct stat sourceInfo, targetInfo;
      if (stat(source.c_str(), &sourceInfo) == 0 && lookAt(target, targetInfo) &&
          sourceInfo.st_ino == targetInfo.st_ino && sourceInfo.st_dev == targetInfo.st_dev)
        continue;
      std::string refusal;
      int fd = openWrittenFile(target, false, refusal);
      if (fd < 0) return failCommand(d, out, refusal, target);
      int error = appendFile(source, fd, false);
      if (close(fd) != 0 && error == 0) error = errno;
      if (error != 0) return failCommand(d, out, messageForErrno(error), target);
      ++copied;
    }
  } else {
    // The destination may match its own pattern; it is never read into itself.
    std::vector<std::string> kept;
    for (const std::string& source : sources) {
      struct stat sourceInfo;
      if (destinationExists && stat(source.c_str(), &sourceInfo) == 0 &&
          sourceInfo.st_ino == destinationInfo.st_ino &&
          sourceInfo.st_dev == destinationInfo.st_dev)
        continue;
      kept.push_back(source);
    }
    if (!kept.empty()) {
      std::string refusal;
      int fd = openWrittenFile(destination, false, refusal);
      if (fd < 0) return failCommand(d, out, refusal, operands[1]);
      std::string joined;
      joined.reserve(2 * joinedPieceBytes);
      for (const std::string& source : kept) {
        if (int error = appendFile(source, fd, hasWildcard(pattern), &joined); error != 0) {
          close(fd);
          return failCommand(d, out, messageForErrno(error), operands[1]);
        }
        ++copied;
      }
      if (int error = writeWhole(fd, joined); error != 0) {
        close(fd);
        return failCommand(d, out, messageForErrno(error), operands[1]);
      }
      if (close(fd) != 0) return failCommand(d, out, messageForErrno(errno), operands[1]);
    } else if (!sources.empty()) {
      reportFailure(d, out, "File cannot be copied onto itself");
    }
  }
  if (sources.empty()) reportFailure(d, out, causeMessage(Cause::fileNotFound));
  copyMessage(out, copied);
}

// del NAME...: each name or pattern deletes its matching regular files.
void runDel(Doscmd& d, const std::vector<std::string>& arguments, Output& out) {
  if (arguments.empty()) return refuseCommand(d, out, "Required parameter missing");
  for (const std::string& argument : arguments) {
    std::string directory, pattern;
    std::vector<std::string> files;
    try {
      splitDosPath(argument, directory, pattern);
      files = matchingFiles(directory, pattern);
    } catch (const Failure& failure) {
      // A file that is there but could not be looked at would be left behind.
      if (!isNotThere(failure))
        return failCommand(d, out, failure.message, failure.file.empty() ? argument : failure.file);
      reportFailure(d, out, failure.message);
      continue;
    }
    if (files.empty()) reportFailure(d, out, causeMessage(Cause::fileNotFound));
    // A file that stays where it was asked to go would be read again as if it were new.
    for (const std::string& file : files)
      if (unlink(file.c_str()) != 0 && errno != ENOENT)
        return failCommand(d, out, messageForErrno(errno), file);
  }
}

// rename OLD NEW: NEW is a name in OLD's directory, and no file of that name may exist. The
// file takes NEW's disk name, as a new file named so would.
void runRename(Doscmd& d, const std::vector<std::string>& arguments, Output& out) {
  if (arguments.size() < 2) return refuseCommand(d, out, "Required parameter missing");
  if (arguments.size() > 2) return refuseCommand(d, out, "Too many parameters");
  const std::string& newName = arguments[1];
  if (hasWildcard(arguments[0]) || hasWildcard(newName) ||
      newName.find_first_of("/\\") != std::string::npos || newName.empty() || newName == "." ||
      newName == "..")
    return failCommand(d, out, causeMessage(Cause::badFileName), newName);
  // A rename that does not happen leaves the old file where the next command expects the
  // new one: it is a failure of the command, never a message alone.
  const char* refused = "Duplicate file name or File not found";
  std::string directory, oldName;
  splitDosPath(arguments[0], directory, oldName);
  std::string oldPath = resolveDosPath(arguments[0]);
  struct stat oldInfo;
  if (oldName.empty() || !lookAt(oldPath, oldInfo)) {
    reportFailure(d, out, refused);
    return stopCommand(d, causeMessage(Cause::fileNotFound), arguments[0]);
  }
  for (const std::string& existing : matchingNames(directory, newName)) {
    if (!sameIgnoringCase(dosFormOf(existing), newName)) continue;
    struct stat existingInfo;
    // Only the file itself may bear the new name already: a change of case.
    if (!lookAt(joinPath(directory, existing), existingInfo) ||
        existingInfo.st_ino != oldInfo.st_ino || existingInfo.st_dev != oldInfo.st_dev) {
      reportFailure(d, out, refused);
      return stopCommand(d, "File already exists", existing);
    }
  }
  std::string newPath = joinPath(directory, diskNameOf(newName));
  if (renameat2(AT_FDCWD, oldPath.c_str(), AT_FDCWD, newPath.c_str(), RENAME_NOREPLACE) == 0)
    return;
  // A change of case on a file system that ignores case, or one without the no-replace flag.
  if ((errno == EEXIST || errno == EINVAL) && rename(oldPath.c_str(), newPath.c_str()) == 0) return;
  int error = errno;
  reportFailure(d, out, refused);
  stopCommand(d, error == EEXIST ? "File already exists" : messageForErrno(error), newName);
}

namespace {

// Opens the file type shows, or fails the command as type does and returns -1.
int openTypedFile(Doscmd& d, const std::string& name, Output& out) {
  // What type could not read is missing from what it feeds (the sort): a failure.
  std::string path = resolveDosPath(name);
  if (!isRegularFile(path)) {
    failCommand(d, out, causeMessage(Cause::fileNotFound), name);
    return -1;
  }
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) failCommand(d, out, messageForErrno(errno), name);
  return fd;
}

}  // namespace

// type FILE: the file's bytes as they stand. Into a pipe the file itself is handed on, so
// that the next stage (a sort) reads it piece by piece and never holds more than a run.
void runType(Doscmd& d, const std::vector<std::string>& arguments, Output& out) {
  if (arguments.empty()) return refuseCommand(d, out, "Required parameter missing");
  if (arguments.size() > 1) return refuseCommand(d, out, "Too many parameters");
  int fd = openTypedFile(d, arguments[0], out);
  if (fd < 0) return;
  if (out.next) {
    *out.next = Input{Input::From::file, {}, fd, arguments[0]};
    return;
  }
  // Into a pipe's buffer the file goes whole: room for it at once, so that the buffer never
  // holds twice its size while it grows (a sort of a million lines needs no more).
  struct stat info;
  if (out.buffer && fstat(fd, &info) == 0 && S_ISREG(info.st_mode))
    out.buffer->reserve(out.buffer->size() + static_cast<size_t>(info.st_size));
  char chunk[65536];
  while (true) {
    ssize_t got = retryInterrupted([&] { return read(fd, chunk, sizeof chunk); });
    if (got < 0) {
      int error = errno;
      close(fd);
      return failCommand(d, out, messageForErrno(error), arguments[0]);
    }
    if (got == 0) break;
    writeOutput(out, std::string_view(chunk, static_cast<size_t>(got)));
  }
  close(fd);
}
