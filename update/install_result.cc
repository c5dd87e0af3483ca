#include "update/install_result.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <set>

#include "base/errno_messages.h"
#include "base/failure.h"
#include "base/path_parts.h"

namespace {

bool isThere(const std::string& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0;
}

void syncFolder(const std::string& folder) {
  int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) throw failureForErrno(errno, folder);
  int error = fsync(fd) != 0 && errno != EINVAL ? errno : 0;
  close(fd);
  if (error != 0) throw failureForErrno(error, folder);
}

}  // namespace

std::string generationName(const std::string& name, int generation) {
  return name + "." + std::to_string(generation);
}

std::vector<RotationStep> planResultInstall(const ResultNames& names, int keep) {
  // What is there as the steps go, so that each step is planned on the state the ones
  // before it leave.
  std::set<std::string> there;
  for (const std::string* name : {&names.master, &names.newFile, &names.notFound})
    if (isThere(*name)) there.insert(*name);
  for (int generation = 1; generation <= keep; ++generation)
    for (const std::string* name : {&names.master, &names.notFound})
      if (isThere(generationName(*name, generation)))
        there.insert(generationName(*name, generation));
  std::vector<RotationStep> steps;
  auto rename = [&](const std::string& from, const std::string& to) {
    steps.push_back({RotationStepKind::rename, from, to});
    there.erase(from);
    there.insert(to);
  };
  auto remove = [&](const std::string& name) {
    if (!there.count(name)) return;
    steps.push_back({RotationStepKind::remove, "", name});
    there.erase(name);
  };
  // Each night moves up one; the oldest kept is replaced. A night's fnfound.lst moves with
  // its master, and a night that had none leaves its place empty. Where a master is
  // missing (the first nights, or one removed by hand) nothing of that night is moved, so
  // nothing newer is ever removed.
  for (int generation = keep; generation >= 2; --generation) {
    std::string master = generationName(names.master, generation - 1);
    if (!there.count(master)) continue;
    rename(master, generationName(names.master, generation));
    std::string list = generationName(names.notFound, generation - 1);
    if (there.count(list))
      rename(list, generationName(names.notFound, generation));
    else
      remove(generationName(names.notFound, generation));
  }
  remove(generationName(names.master, 1));  // with --keep 1, last night's is the oldest
  remove(generationName(names.notFound, 1));
  // From the link on the master and MASTER.DIR.1 are one file: the mark that the new file
  // is a finished result, should the rest be cut off.
  steps.push_back({RotationStepKind::link, names.master, generationName(names.master, 1)});
  if (there.count(names.notFound)) rename(names.notFound, generationName(names.notFound, 1));
  rename(names.newFile, names.master);
  return steps;
}

void performRotation(Program& p, const std::vector<RotationStep>& steps, std::size_t count) {
  p.step = "while installing the new master directory";
  std::set<std::string> folders;
  for (std::size_t i = 0; i < steps.size() && i < count; ++i) {
    const RotationStep& step = steps[i];
    int result = step.kind == RotationStepKind::rename
                     ? ::rename(step.from.c_str(), step.to.c_str())
                 : step.kind == RotationStepKind::link ? link(step.from.c_str(), step.to.c_str())
                                                       : unlink(step.to.c_str());
    if (result != 0 && !(step.kind == RotationStepKind::remove && errno == ENOENT))
      throw failureForErrno(errno, step.kind == RotationStepKind::remove ? step.to : step.from);
    folders.insert(folderOf(step.to));
    if (!step.from.empty()) folders.insert(folderOf(step.from));
  }
  for (const std::string& folder : folders) syncFolder(folder);
}

std::string installProblem(const ResultNames& names, const std::string& shownMaster) {
  struct stat master, folder;
  if (lstat(names.master.c_str(), &master) != 0) return "";  // said as the update's own check
  if (S_ISLNK(master.st_mode))
    return "the master directory " + shownMaster +
           " is a link, which --install-result would replace by the new file: name the file "
           "itself";
  // The link that keeps it is refused where links are protected (the Linux default) unless
  // the file is this user's own or it may write it.
  if (geteuid() != 0 && master.st_uid != geteuid() && access(names.master.c_str(), W_OK) != 0)
    return "the master directory " + shownMaster +
           " is another user's and cannot be written, so --install-result cannot keep it as " +
           generationName(shownMaster, 1) + ": make it writable by this user";
  if (stat(folderOf(names.newFile).c_str(), &folder) == 0 && folder.st_dev != master.st_dev)
    return "the master directory " + shownMaster +
           " is on another file system than the new file: --install-result renames one to "
           "the other";
  return "";
}

void installResult(Program& p, const ResultNames& names, int keep) {
  performRotation(p, planResultInstall(names, keep));
}

bool completeInterruptedInstall(Program& p, const ResultNames& names) {
  struct stat master, kept;
  if (!isThere(names.newFile) || lstat(names.master.c_str(), &master) != 0 ||
      lstat(generationName(names.master, 1).c_str(), &kept) != 0 || master.st_dev != kept.st_dev ||
      master.st_ino != kept.st_ino)
    return false;
  // The link was made, so everything the shift does was done: what is left is the night's
  // fnfound.lst, where it was not moved yet, and the rename of the new file.
  std::vector<RotationStep> steps;
  if (isThere(names.notFound))
    steps.push_back({RotationStepKind::rename, names.notFound, generationName(names.notFound, 1)});
  steps.push_back({RotationStepKind::rename, names.newFile, names.master});
  performRotation(p, steps);
  return true;
}
