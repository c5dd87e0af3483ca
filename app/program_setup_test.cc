/*
 * Checks which doscmd path interpreterPathFor picks for a program's path. Each row of a table gets
 * real files in a temporary folder, because the choice rests on access asking the file system
 * whether a candidate can be run. The program itself is never created, since only the text of its
 * path counts.
 */
#include "app/program_setup.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/test_program.h"

namespace {

// A file that can be run (or, with mode 0644, one that cannot), with its folders.
void makeProgram(const std::string& path, mode_t mode = 0755) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  writeFileBytes(path, "#!/bin/sh\n");
  // Sets the mode exactly, whatever the umask. With 0644 nobody has an execute bit, so access with
  // X_OK fails even for root.
  chmod(path.c_str(), mode);
}

TEST(ProgramSetup, TheInterpreterIsTheInstalledHelperOrTheOneBesideTheProgram) {
  struct Case {
    const char* name;
    std::vector<std::string> runnable;     // relative to the temporary folder
    std::vector<std::string> notRunnable;  // there, but without the right to run it
    const char* program;
    const char* interpreter;
  };
  // For usr/bin/qexupdate the candidates are usr/libexec/qexupdate/doscmd, then usr/bin/doscmd.
  // When neither can be run, the folder's name decides: bin gives the first, build the second.
  const Case cases[] = {
      {"installed: the helper under libexec",
       {"usr/libexec/qexupdate/doscmd"},
       {},
       "usr/bin/qexupdate",
       "usr/libexec/qexupdate/doscmd"},
      {"the build tree: beside the program",
       {"build/doscmd"},
       {},
       "build/qexupdate",
       "build/doscmd"},
      {"the helper before an interpreter an older install left beside",
       {"usr/libexec/qexupdate/doscmd", "usr/bin/doscmd"},
       {},
       "usr/bin/qexupdate",
       "usr/libexec/qexupdate/doscmd"},
      {"a helper that cannot be run is passed over",
       {"usr/bin/doscmd"},
       {"usr/libexec/qexupdate/doscmd"},
       "usr/bin/qexupdate",
       "usr/bin/doscmd"},
      {"neither, installed: where the helper is installed, for the message",
       {},
       {},
       "usr/bin/qexupdate",
       "usr/libexec/qexupdate/doscmd"},
      {"neither, in a build tree: the one beside, for the message",
       {},
       {},
       "build/qexupdate",
       "build/doscmd"},
      {"a libexec of another program is not ours",
       {"usr/libexec/doscmd"},
       {},
       "usr/bin/qexupdate",
       "usr/libexec/qexupdate/doscmd"},
  };
  for (const Case& testCase : cases) {
    // A new folder for each row, so that a doscmd made for one cannot satisfy the next.
    TempDir dir;
    for (const std::string& path : testCase.runnable) makeProgram(dir.path + "/" + path);
    for (const std::string& path : testCase.notRunnable) makeProgram(dir.path + "/" + path, 0644);
    EXPECT_EQ(interpreterPathFor(dir.path + "/" + testCase.program),
              dir.path + "/" + testCase.interpreter)
        << testCase.name;
  }
}

}  // namespace
