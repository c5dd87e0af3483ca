// Every decision reads a failure's kind, never its words: with every cause given other words,
// each decision comes out as it does with the real ones, and only the shown text differs.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "base/command_status.h"
#include "base/dos_names.h"
#include "base/errno_messages.h"
#include "base/failure.h"
#include "shell/files.h"
#include "shell/folder_lock.h"
#include "tests/support/test_program.h"
#include "update/bucket_lookup.h"
#include "update/extra_files.h"

namespace {

// Every cause in other words while it lives; the real words come back after.
struct RewordedCauses {
  std::array<std::string, causeCount> kept;
  RewordedCauses() {
    std::array<std::string, causeCount> other;
    for (int i = 0; i < causeCount; ++i) {
      kept[i] = causeMessage(static_cast<Cause>(i));
      other[i] = "Reworded cause " + std::to_string(i);
    }
    rewordCauses(other);
  }
  ~RewordedCauses() { rewordCauses(kept); }
  RewordedCauses(const RewordedCauses&) = delete;
  RewordedCauses& operator=(const RewordedCauses&) = delete;
};

// What a failed attempt decided ("file not there", "path not there", "bad name", "held by
// another job" or "failure"), and the words it showed.
struct Outcome {
  std::string decision;
  std::string shown;
};

Outcome outcomeOf(const std::function<std::string(Program&)>& attempt) {
  Program p = makeTestProgram();
  try {
    return {attempt(p), ""};
  } catch (const Failure& failure) {
    const char* decision = "failure";
    if (failure.kind == FailureKind::fileNotThere) decision = "file not there";
    if (failure.kind == FailureKind::pathNotThere) decision = "path not there";
    if (failure.kind == FailureKind::badName) decision = "bad name";
    if (!isNotThere(failure) && exitStatusForFailure(failure) == 75)
      decision = "held by another job";
    return {decision, failure.message};
  }
}

struct DecisionCase {
  const char* name;
  std::function<void()> setUp;
  std::function<std::string(Program&)> attempt;  // what it returns when nothing failed
  std::string decision;
};

int heldFolder = -1;  // the lock "another job" holds, let go after each case

void letGoOfHeldFolder() {
  if (heldFolder >= 0) close(heldFolder);
  heldFolder = -1;
}

std::string found(const std::optional<std::string>& path) {
  return path ? "found in " + *path : "not found";
}

TEST(RewordedCauses, NoDecisionReadsTheWords) {
  const DecisionCase cases[] = {
      {"a folder on the way that is not there", [] {},
       [](Program&) { return resolveDosPath("NODIR\\X.TXT"); }, "path not there"},
      {"a file read that is not there", [] {},
       [](Program& p) {
         openFile(p, "GONE.TXT", FileMode::reading, 1);
         return std::string("opened");
       },
       "file not there"},
      {"a file appended to in a folder that is not there", [] {},
       [](Program& p) {
         openFile(p, "NODIR\\A.TXT", FileMode::appending, 1);
         return std::string("opened");
       },
       "path not there"},
      {"a name no file can have", [] {},
       [](Program& p) {
         openFile(p, "", FileMode::reading, 1);
         return std::string("opened");
       },
       "bad name"},
      {"a folder read as a file", [] { mkdir("DIR.TXT", 0755); },
       [](Program& p) {
         openFile(p, "DIR.TXT", FileMode::reading, 1);
         return std::string("opened");
       },
       "failure"},
      {"a bucket that is not there holds no key", [] {},
       [](Program& p) {
         BucketCache cache;
         BucketLookup lookup = lookUpKey(p, cache, "FETQEX.TMP", "EDITOR3.ZIP  ",
                                         BucketRecordKind::nameAndSize, false);
         return std::string(lookup.found ? "found" : "not found");
       },
       "not found"},
      {"a folder in the bucket's place is the lookup's failure", [] { mkdir("FETQEX.TMP", 0755); },
       [](Program& p) {
         BucketCache cache;
         lookUpKey(p, cache, "FETQEX.TMP", "EDITOR3.ZIP  ", BucketRecordKind::nameAndSize, false);
         return std::string("answered");
       },
       "failure"},
      {"the search passes over a listed folder and an own file that are not there",
       [] {
         mkdir("HERE", 0755);
         writeFileBytes("HERE/X.ZIP", "x");
         writeFileBytes("DIRLIST", dosLines({"NODIR", "HERE"}));
       },
       [](Program& p) {
         p.settings.masterFileName = "GONE\\MASTER.DIR";
         p.settings.directoryListFileName = "DIRLIST";
         p.settings.newFileName = "MASTER.NEW";
         return found(findListedFile(p, *newListedFileFinder(), "X.ZIP        "));
       },
       "found in HERE/X.ZIP"},
      {"a folder another job holds",
       [] {
         // A lock of its own open folder, as another process would hold it.
         heldFolder = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
         ASSERT_EQ(flock(heldFolder, LOCK_EX | LOCK_NB), 0);
       },
       [](Program& p) {
         lockFolder(p);
         unlockFolder(p);
         return std::string("locked");
       },
       "held by another job"},
  };
  for (const DecisionCase& testCase : cases) {
    Outcome plain, reworded;
    {
      TempDir dir;
      testCase.setUp();
      plain = outcomeOf(testCase.attempt);
      letGoOfHeldFolder();
    }
    {
      TempDir dir;
      testCase.setUp();
      RewordedCauses rewording;
      reworded = outcomeOf(testCase.attempt);
      letGoOfHeldFolder();
    }
    EXPECT_EQ(plain.decision, testCase.decision) << testCase.name;
    EXPECT_EQ(reworded.decision, testCase.decision) << testCase.name;
    if (!plain.shown.empty() && testCase.decision != "held by another job") {
      EXPECT_NE(plain.shown, reworded.shown) << testCase.name;  // the rewording was shown
      EXPECT_EQ(reworded.shown.rfind("Reworded cause ", 0), 0u) << testCase.name;
    }
  }
}

// The words alone decide nothing: a failure that reads like a missing file, or like the
// lock, is the step's failure unless its kind says otherwise.
TEST(RewordedCauses, TheWordsAloneDecideNothing) {
  EXPECT_FALSE(isNotThere(Failure{"File not found"}));
  EXPECT_TRUE(isNotThere(failureOf(Cause::fileNotFound)));
  EXPECT_EQ(exitStatusForFailure(Failure{folderLockedMessage}), 1);
  EXPECT_EQ(exitStatusForFailure(Failure{"other words", {}, FailureKind::folderLocked}), 75);
}

// doscmd tells qexupdate a failure by its exit status: the status of a cause stays, and it
// stands for the cause's words of the moment.
TEST(RewordedCauses, TheCommandStatusOfACauseStays) {
  int status = exitStatusForFailure(causeMessage(Cause::pathNotFound));
  RewordedCauses rewording;
  EXPECT_EQ(exitStatusForFailure(causeMessage(Cause::pathNotFound)), status);
  EXPECT_EQ(failureForExitStatus(status), causeMessage(Cause::pathNotFound));
}

// The errno values of a name that is not there, or that no file can have, are the only ones
// that pass over what is looked for; the kind tells a missing file from a missing folder.
TEST(RewordedCauses, OnlyTheErrnoOfANameNotThereIsNotThere) {
  const std::pair<int, FailureKind> cases[] = {
      {ENOENT, FailureKind::fileNotThere}, {ENOTDIR, FailureKind::pathNotThere},
      {ELOOP, FailureKind::pathNotThere},  {ENAMETOOLONG, FailureKind::badName},
      {EINVAL, FailureKind::badName},      {EACCES, FailureKind::other},
      {EISDIR, FailureKind::other},        {ENOSPC, FailureKind::other},
      {EIO, FailureKind::other},           {EMFILE, FailureKind::other},
  };
  for (const auto& [error, kind] : cases) {
    EXPECT_EQ(failureForErrno(error).kind, kind) << error;
    EXPECT_EQ(isNotThere(failureForErrno(error)), kind != FailureKind::other) << error;
  }
}

}  // namespace
