// Installing an update's result, for a scheduled update that nobody renames by hand: the
// old master directory is kept as MASTER.DIR.1 (the older ones shifted up, up to --keep),
// fnfound.lst goes with the night as fnfound.lst.1, and MASTER.NEW takes the master's name
// by one atomic rename. Going back a night is one `mv MASTER.DIR.1 MASTER.DIR`.
//
// The steps are renames, removals and one hard link, in an order where every state a crash
// can leave is one of two: before the link, the new file is still there and the next run is
// refused as after any run that did not finish (nothing of the masters is lost); from the
// link on, MASTER.DIR.1 is the master's own file, which proves the new file is a finished
// result, and the next run completes the install before it starts.
#pragma once
#include <string>
#include <vector>

#include "shell/program.h"

// The files a rotation works on, as paths on this system.
struct ResultNames {
  std::string master;    // MASTER.DIR: kept as MASTER.DIR.1, then replaced
  std::string newFile;   // MASTER.NEW: the finished result
  std::string notFound;  // fnfound.lst: there only when something was not found
};

enum class RotationStepKind { rename, remove, link };

struct RotationStep {
  RotationStepKind kind;
  std::string from;  // empty for a removal
  std::string to;
};

// The name of a kept generation: "MASTER.DIR" and 3 give "MASTER.DIR.3".
std::string generationName(const std::string& name, int generation);

// The steps that install the result with `keep` generations kept (1 or more), planned from
// what is there now (the caller holds the folder's lock).
std::vector<RotationStep> planResultInstall(const ResultNames& names, int keep);

// Carries out the first `count` steps (all of them by default) and puts the folder's
// entries on stable storage. A step the system refuses fails with its cause, naming the
// file; the steps before it stay done.
void performRotation(Program& p, const std::vector<RotationStep>& steps,
                     std::size_t count = static_cast<std::size_t>(-1));

// Before a run that is to install its result: what would stop the install once the run is
// done, in the keeper's words, the master's name as the keeper gave it; empty when nothing
// would. A master that is a link would be replaced by a plain file, one this user may not
// link to cannot be kept, and a rename cannot go from one file system to another.
std::string installProblem(const ResultNames& names, const std::string& shownMaster);

// Installs the result: plans the steps and carries them out.
void installResult(Program& p, const ResultNames& names, int keep);

// Before a run: when an install was cut off after the master was linked as MASTER.DIR.1
// (the two are the same file and the new file is still there), completes it and returns
// true. Returns false, and changes nothing, when there is nothing to complete.
bool completeInterruptedInstall(Program& p, const ResultNames& names);
