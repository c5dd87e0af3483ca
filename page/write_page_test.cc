#include "page/write_page.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "base/failure.h"
#include "shell/files.h"
#include "shell/folder_lock.h"
#include "tests/support/test_program.h"

namespace {

std::string entryLine(int n) {
  std::string name = "F" + std::to_string(n) + ".ZIP";
  name.resize(13, ' ');
  std::string size = std::to_string(100 + n);
  std::string line = name + std::string(8 - size.size(), ' ') + size + "  01-12-90  File <" +
                     std::to_string(n) + "> & more";
  line.resize(76, ' ');
  return line + "UPL";
}

// The page without the moment it was made, which is all that differs between two makings.
std::string withoutTime(const std::string& page) {
  std::string text =
      std::regex_replace(page, std::regex("<time datetime=\"[^\"]*\">[^<]*</time>"), "<time>");
  return std::regex_replace(text, std::regex(" data-year=\"[0-9]*\" data-new=\"[0-9]*\""), "");
}

PageRequest requestFor(const std::string& output) {
  PageRequest request;
  request.outputPath = output;
  request.title = "Files";
  return request;
}

// The job streams the master once and writes in pieces; the page must be byte for byte the
// one the core makes of the same lines in memory, over several pieces, and replace whatever
// was there (never append), keeping its permissions and leaving no temporary file behind.
TEST(WritePage, ReplacesThePageWithTheCoresBytes) {
  ProgramInTempDir t;
  std::vector<std::string> lines;
  for (int n = 0; n < 40000; ++n) {
    if (n % 5 == 0) lines.push_back("  Notes on " + std::to_string(n) + " & <more>.");
    lines.push_back(entryLine(n));
  }
  lines.push_back("  A run the end leaves waiting.");
  writeFileBytes("MASTER.DIR", dosLines(lines) + "\x1a");
  writeFileBytes("page.html", "an older page that must go whole\n");
  ASSERT_EQ(chmod("page.html", 0640), 0);

  PageSummary summary = writePage(t.p, requestFor("page.html"));
  closeAll(t.p);

  PageSettings settings;
  settings.title = "Files";
  settings.masterName = "MASTER.DIR";
  settings.newSince = 29991231;  // no entry of 1990 is new, here or in the job
  std::string page = readFileBytes("page.html");
  EXPECT_GT(page.size(), 2u << 20) << "the page spans several pieces";
  EXPECT_EQ(withoutTime(page), withoutTime(cataloguePage(settings, lines)));
  EXPECT_EQ(summary.files, 40000);
  EXPECT_EQ(summary.missing, 0);
  struct stat st;
  ASSERT_EQ(stat("page.html", &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(listDirectory(), "MASTER.DIR page.html");
}

// "-" is standard output: the bytes the page file gets, and no file made anywhere.
TEST(WritePage, ADashWritesThePageToStandardOutput) {
  ProgramInTempDir t;
  std::vector<std::string> lines;
  for (int n = 0; n < 9000; ++n) lines.push_back(entryLine(n));
  writeFileBytes("MASTER.DIR", dosLines(lines));
  writePage(t.p, requestFor("page.html"));
  closeAll(t.p);
  const std::string page = readFileBytes("page.html");
  unlink("page.html");
  ASSERT_EQ(mkdir("out", 0755), 0);
  pid_t child = fork();
  if (child == 0) {
    int fd = open("out/captured", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || dup2(fd, STDOUT_FILENO) < 0) _exit(2);
    Program p = makeTestProgram();
    long long bytes = 0;
    try {
      writePage(p, requestFor("-"), bytes);
      closeAll(p);
    } catch (...) {
      _exit(3);
    }
    _exit(bytes == static_cast<long long>(page.size()) ? 0 : 4);
  }
  int status = -1;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  EXPECT_EQ(withoutTime(readFileBytes("out/captured")), withoutTime(page));
  EXPECT_EQ(listDirectory(), "MASTER.DIR out");
}

// A page job killed while it wrote leaves its partial page: the next job for the same page
// removes it, and nothing else.
TEST(WritePage, RemovesThePartialPagesAnEarlierJobLeft) {
  ProgramInTempDir t;
  writeFileBytes("MASTER.DIR", dosLines({entryLine(1)}));
  ASSERT_EQ(mkdir("www", 0755), 0);
  for (const char* name :
       {".page.html.part-a1B2c3", ".page.html.part-zzzzzz", ".page.html.part-abc",
        ".other.html.part-a1B2c3", ".page.html.a1B2c3", "page.html.part-a1B2c3"})
    writeFileBytes(std::string("www/") + name, "<html>half a page");
  ASSERT_EQ(mkdir("www/.page.html.part-folder", 0755), 0);
  writePage(t.p, requestFor("www/page.html"));
  closeAll(t.p);
  EXPECT_EQ(listDirectory("www"),
            ".other.html.part-a1B2c3 .page.html.a1B2c3 .page.html.part-abc "
            ".page.html.part-folder page.html page.html.part-a1B2c3");
}

// Whatever stops the job, the page that was there stays as it was and no temporary file is
// left beside it; the master is never touched.
TEST(WritePage, AFailureOrABreakLeavesTheOldPage) {
  struct Case {
    const char* name;
    std::string output;
    std::function<void(Program& p, Program& other)> before;
    std::string message;  // "" for a break
  };
  auto nothing = [](Program&, Program&) {};
  const Case cases[] = {
      {"a missing master", "page.html", [](Program&, Program&) { unlink("MASTER.DIR"); },
       "File not found"},
      {"a folder that is not there", "gone/page.html", nothing, "Path not found"},
      {"the master named as the page", "MASTER.DIR", nothing,
       "The page can not replace the master directory"},
      {"another job in the folder", "page.html",
       [](Program&, Program& other) { lockFolder(other); },
       "Another update is running in this folder"},
      {"a break", "page.html", [](Program& p, Program&) { p.breakRequested = true; }, ""},
  };
  for (const Case& c : cases) {
    ProgramInTempDir t;
    Program other = makeTestProgram();  // a second job, in this process
    std::string master = dosLines({entryLine(1), "  Notes.", entryLine(2)});
    writeFileBytes("MASTER.DIR", master);
    writeFileBytes("page.html", "the old page");
    std::string before = listDirectory();
    c.before(t.p, other);
    std::string caught = "(nothing)";
    try {
      writePage(t.p, requestFor(c.output));
    } catch (const Failure& failure) {
      caught = failure.message;
    } catch (const CtrlBreak&) {
      caught = "";
    }
    closeAll(t.p);
    if (other.folderLock >= 0) unlockFolder(other);
    EXPECT_EQ(caught, c.message) << c.name;
    EXPECT_EQ(readFileBytes("page.html"), "the old page") << c.name;
    if (fileExists("MASTER.DIR")) {
      EXPECT_EQ(readFileBytes("MASTER.DIR"), master) << c.name;
    }
    EXPECT_EQ(listDirectory(), fileExists("MASTER.DIR") ? before : "page.html") << c.name;
  }
}

// A folder the keeper may not write to: the page cannot be made there, and says why.
TEST(WritePage, RefusedFolderIsReported) {
  ProgramInTempDir t;
  writeFileBytes("MASTER.DIR", dosLines({entryLine(1)}));
  ASSERT_EQ(mkdir("public", 0755), 0);
  std::string result = runAsUnprivileged([&] {
    Program p = makeTestProgram();
    try {
      writePage(p, requestFor("public/page.html"));
    } catch (const Failure& failure) {
      return failure.message;
    }
    return std::string("(written)");
  });
  EXPECT_EQ(result, "Permission denied");
  EXPECT_EQ(listDirectory("public"), "");
}

}  // namespace
