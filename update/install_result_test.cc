#include "update/install_result.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "base/failure.h"
#include "tests/support/test_program.h"

namespace {

// Every file of the folder with what it holds.
std::map<std::string, std::string> folderFiles() {
  std::map<std::string, std::string> files;
  std::string names = listDirectory();
  for (std::size_t at = 0; at < names.size();) {
    std::size_t end = names.find(' ', at);
    if (end == std::string::npos) end = names.size();
    std::string name = names.substr(at, end - at);
    if (!name.empty()) files[name] = readFileBytes(name);
    at = end + 1;
  }
  return files;
}

const ResultNames names = {"MASTER.DIR", "MASTER.NEW", "fnfound.lst"};

// One night's finished update: the new master "nN", and "listN" when something was not
// found.
void finishNight(int night, bool withList) {
  writeFileBytes("MASTER.NEW", "n" + std::to_string(night));
  if (withList) writeFileBytes("fnfound.lst", "list" + std::to_string(night));
}

// Nights in a row, each installed: what the folder holds after the last. A night's list is
// kept with the master it was made from, so fnfound.lst.1 names what MASTER.DIR lacks.
TEST(InstallResult, NightsInARowKeepTheirGenerations) {
  struct Case {
    const char* name;
    int keep;
    std::vector<bool> lists;  // one a night: whether it had a not-found list
    std::map<std::string, std::string> after;
  };
  const Case cases[] = {
      {"the first night",
       7,
       {true},
       {{"MASTER.DIR", "n1"}, {"MASTER.DIR.1", "n0"}, {"fnfound.lst.1", "list1"}}},
      {"a first night that found everything",
       7,
       {false},
       {{"MASTER.DIR", "n1"}, {"MASTER.DIR.1", "n0"}}},
      {"the fifth night past --keep 3",
       3,
       {true, true, true, false, true},
       {{"MASTER.DIR", "n5"},
        {"MASTER.DIR.1", "n4"},
        {"MASTER.DIR.2", "n3"},
        {"MASTER.DIR.3", "n2"},
        {"fnfound.lst.1", "list5"},
        {"fnfound.lst.3", "list3"}}},
      {"--keep 1", 1, {true, false}, {{"MASTER.DIR", "n2"}, {"MASTER.DIR.1", "n1"}}},
      {"--keep 1 after a night that found everything",
       1,
       {false, true},
       {{"MASTER.DIR", "n2"}, {"MASTER.DIR.1", "n1"}, {"fnfound.lst.1", "list2"}}},
  };
  for (const Case& testCase : cases) {
    ProgramInTempDir t;
    writeFileBytes("MASTER.DIR", "n0");
    for (std::size_t night = 1; night <= testCase.lists.size(); ++night) {
      finishNight(static_cast<int>(night), testCase.lists[night - 1]);
      installResult(t.p, names, testCase.keep);
    }
    EXPECT_EQ(folderFiles(), testCase.after) << testCase.name;
  }
}

// A master removed by hand leaves its place empty: the nights above it stay where they are
// and no master is removed; the list of the night removed goes once a night moves into its
// place without one.
TEST(InstallResult, AGenerationRemovedByHandRemovesNothingNewer) {
  ProgramInTempDir t;
  for (auto [name, bytes] : std::map<std::string, std::string>{{"MASTER.DIR", "n3"},
                                                               {"MASTER.DIR.1", "n2"},
                                                               {"MASTER.DIR.3", "n0"},
                                                               {"fnfound.lst.2", "list2"},
                                                               {"fnfound.lst.3", "list1"}})
    writeFileBytes(name, bytes);
  finishNight(4, false);
  installResult(t.p, names, 3);
  EXPECT_EQ(folderFiles(), (std::map<std::string, std::string>{{"MASTER.DIR", "n4"},
                                                               {"MASTER.DIR.1", "n3"},
                                                               {"MASTER.DIR.2", "n2"},
                                                               {"MASTER.DIR.3", "n0"},
                                                               {"fnfound.lst.3", "list1"}}));
}

// A crash after any step: the master is always there, whole, old or new; no night but the
// oldest is lost; and the next night either completes the install (once the link is made)
// or finds the new file still there and is refused as after any unfinished run.
TEST(InstallResult, ACrashBetweenTheStepsIsCompletedOrLeftForTheKeeper) {
  for (bool withList : {true, false}) {
    // The state before the fifth night is installed, with --keep 3.
    auto prepare = [&] {
      writeFileBytes("MASTER.DIR", "n4");
      writeFileBytes("MASTER.DIR.1", "n3");
      writeFileBytes("MASTER.DIR.2", "n2");
      writeFileBytes("MASTER.DIR.3", "n1");
      writeFileBytes("fnfound.lst.1", "list4");
      writeFileBytes("fnfound.lst.2", "list3");
      writeFileBytes("fnfound.lst.3", "list2");
      finishNight(5, withList);
    };
    std::map<std::string, std::string> installed;
    std::size_t stepCount = 0, linkStep = 0;
    {
      ProgramInTempDir t;
      prepare();
      std::vector<RotationStep> steps = planResultInstall(names, 3);
      stepCount = steps.size();
      for (std::size_t i = 0; i < steps.size(); ++i)
        if (steps[i].kind == RotationStepKind::link) linkStep = i;
      performRotation(t.p, steps);
      installed = folderFiles();
    }
    ASSERT_GT(linkStep, 0u);
    for (std::size_t done = 0; done <= stepCount; ++done) {
      std::string label = std::string(withList ? "with" : "without") + " a list, after " +
                          std::to_string(done) + " steps";
      ProgramInTempDir t;
      prepare();
      performRotation(t.p, planResultInstall(names, 3), done);
      std::map<std::string, std::string> left = folderFiles();
      ASSERT_TRUE(left.count("MASTER.DIR")) << label;
      EXPECT_TRUE(left["MASTER.DIR"] == "n4" || left["MASTER.DIR"] == "n5") << label;
      for (const char* night : {"n2", "n3", "n4", "n5"}) {
        bool kept = false;
        for (const auto& [name, bytes] : left) kept = kept || bytes == night;
        EXPECT_TRUE(kept) << label << ": " << night << " lost";
      }
      bool completed = completeInterruptedInstall(t.p, names);
      EXPECT_EQ(completed, done > linkStep && done < stepCount) << label;
      if (completed || done == stepCount) {
        EXPECT_EQ(folderFiles(), installed) << label;
      } else {
        EXPECT_EQ(folderFiles(), left) << label;
        EXPECT_TRUE(fileExists("MASTER.NEW")) << label << ": the next run would not be refused";
      }
    }
  }
}

// A step the system refuses fails naming its file, and the master stays where it is.
TEST(InstallResult, ARefusedStepFailsNamingTheFile) {
  ProgramInTempDir t;
  writeFileBytes("MASTER.DIR", "n0");
  writeFileBytes("MASTER.NEW", "n1");
  mkdir("MASTER.DIR.1", 0755);  // in the way of the link, and no file to remove
  writeFileBytes("MASTER.DIR.1/x", "");
  try {
    installResult(t.p, names, 1);
    ADD_FAILURE() << "installed over a folder";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.message, "Path/File access error");  // a folder where a file was
    EXPECT_EQ(failure.file, "MASTER.DIR.1");
  }
  EXPECT_EQ(t.p.step, "while installing the new master directory");
  EXPECT_EQ(readFileBytes("MASTER.DIR"), "n0");
  EXPECT_EQ(readFileBytes("MASTER.NEW"), "n1");
}

// What would stop the install is found before the run: a master that is a link, or one on
// another file system than the new file.
TEST(InstallResult, AMasterTheRenameCannotReplaceIsAProblemBeforeTheRun) {
  ProgramInTempDir t;
  writeFileBytes("MASTER.REAL", "n0");
  ASSERT_EQ(symlink("MASTER.REAL", "LINKED.DIR"), 0);
  writeFileBytes("MASTER.DIR", "n0");
  struct Case {
    ResultNames names;
    std::string problem;
  };
  const Case cases[] = {
      {names, ""},
      {{"MISSING.DIR", "MASTER.NEW", "fnfound.lst"}, ""},
      {{"LINKED.DIR", "MASTER.NEW", "fnfound.lst"},
       "the master directory shown is a link, which --install-result would replace by the new "
       "file: name the file itself"},
      {{"MASTER.DIR", "/dev/shm/MASTER.NEW", "fnfound.lst"},
       "the master directory shown is on another file system than the new file: "
       "--install-result renames one to the other"},
  };
  struct stat here, shm;
  bool otherFileSystem =
      stat(".", &here) == 0 && stat("/dev/shm", &shm) == 0 && here.st_dev != shm.st_dev;
  for (const Case& testCase : cases) {
    if (testCase.names.newFile[0] == '/' && !otherFileSystem) continue;
    EXPECT_EQ(installProblem(testCase.names, "shown"), testCase.problem) << testCase.names.master;
  }
  // Another user's master that this one may only read (tried as user nobody when root).
  if (geteuid() == 0) {
    chmod(".", 0777);
    EXPECT_EQ(runAsUnprivileged([] { return installProblem(names, "MASTER.DIR"); }),
              "the master directory MASTER.DIR is another user's and cannot be written, so "
              "--install-result cannot keep it as MASTER.DIR.1: make it writable by this user");
  }
}

}  // namespace
