// qexupdate page from its command line: the options, the summary line and the exit
// statuses, run as a keeper's script runs it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <string>
#include <vector>

#include "tests/support/job_run.h"
#include "tests/support/test_program.h"

namespace {

// Runs qexupdate page with the arguments in the current folder.
JobRun runPage(const std::vector<std::string>& arguments) {
  // The arguments stay separate words from the table to the program, so a row can pass an empty
  // value or a title with a blank in it.
  std::vector<std::string> words = {"page"};
  words.insert(words.end(), arguments.begin(), arguments.end());
  return runJob({words, "", {}, false});
}

// One line for a file and one marked as not found: together they give the "1 file and 1 not found"
// that the summaries expect.
const std::string entry =
    "CHESS.ZIP         189  01-12-90  Chess against the computer, five levels    UPL";
const std::string marker =
    "GONE.ZIP         1234  07-04-90  /***** was not found on the hard drive. ******";

TEST(PageEndToEnd, WritesThePageAndSaysWhatItHolds) {
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    // The summary stops just before the byte count, which is added from the page that was really
    // written.
    std::string page, summary;
  };
  // The second row asks for other.dir while the file on disk is OTHER.DIR, so the master must be
  // found whatever its letter case. It also gives one option as a single word with an equals sign
  // and the others as two words.
  const Case cases[] = {
      {"the defaults",
       {"--output", "page.html"},
       "page.html",
       "page.html: 1 file and 1 not found on a page of "},
      {"another master, a title and a folder",
       {"--master", "other.dir", "--output=web/index.html", "--title", "Caf\xc3\xa9 <files>"},
       "web/index.html",
       "web/index.html: 1 file and 1 not found on a page of "},
  };
  for (const Case& c : cases) {
    // The names below are relative, so the temporary folder has to come first.
    TempDir dir;
    writeFileBytes("MASTER.DIR", dosLines({entry, marker}));
    writeFileBytes("OTHER.DIR", dosLines({entry, marker}));
    mkdir("web", 0755);
    // A page is already there, so the run must replace it. Were the new page added after the old
    // text, the check that it starts with the doctype would fail.
    writeFileBytes(c.page, "old");
    JobRun run = runPage(c.arguments);
    EXPECT_EQ(run.status, 0) << c.name << ": " << run.err;
    std::string page = readFileBytes(c.page);
    EXPECT_EQ(run.out, c.summary + std::to_string(page.size()) + " bytes\n") << c.name;
    EXPECT_EQ(run.err, "") << c.name;
    // Searching backwards from position 0 can match only at the start, so this tests how the page
    // begins.
    EXPECT_EQ(page.rfind("<!DOCTYPE html>", 0), 0u) << c.name;
    EXPECT_NE(page.find("CHESS.ZIP"), std::string::npos) << c.name;
  }
  {
    // "-" is standard output: the page there, the summary beside it, no file left behind.
    TempDir dir;
    writeFileBytes("MASTER.DIR", dosLines({entry, marker}));
    JobRun run = runPage({"--output", "-"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out.rfind("<!DOCTYPE html>", 0), 0u);
    // The byte count equals the whole of standard output, so not even the summary may be mixed
    // into the page there.
    EXPECT_EQ(run.err, "standard output: 1 file and 1 not found on a page of " +
                           std::to_string(run.out.size()) + " bytes\n");
    EXPECT_EQ(listDirectory(), "MASTER.DIR");
  }
  {
    // The job's own help, with status 0, wherever among the options.
    TempDir dir;
    // There is no master directory here, so status 0 also shows that help is answered before any
    // file is needed.
    JobRun run = runPage({"--output", "p.html", "--help"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out.rfind("Usage: qexupdate page ", 0), 0u) << run.out;
    EXPECT_NE(run.out.find("75 another job"), std::string::npos) << run.out;
    EXPECT_EQ(listDirectory(), "");
  }
  TempDir dir;
  writeFileBytes("MASTER.DIR", dosLines({entry}));
  // The title must keep its UTF-8 letter while its angle brackets are escaped. The status is not
  // looked at here; a failed run shows as a missing title.
  runPage({"--output", "p.html", "--title", "Caf\xc3\xa9 <files>"});
  EXPECT_NE(readFileBytes("p.html").find("<title>Caf\xc3\xa9 &lt;files&gt;</title>"),
            std::string::npos);
}

// A usage error writes nothing and exits 2; a failure says why on standard error, exits 1
// and leaves the page that was there.
TEST(PageEndToEnd, RefusesBadOptionsAndReportsFailures) {
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    int status;
    // Just the first line of standard error is compared, so whatever follows it can change without
    // touching the table.
    std::string firstErrorLine;
  };
  // Rows with status 2 can be refused from the options alone, such as a column of 10 when the
  // lowest is 20. Rows with status 1 depend on files: one that is missing, or an output that is
  // the master itself.
  const Case cases[] = {
      {"no output", {}, 2, "qexupdate: page needs --output FILE.html"},
      {"an unknown option",
       {"--output", "p.html", "--report", "x"},
       2,
       "qexupdate: unknown option '--report'"},
      {"a column out of range",
       {"--output", "p.html", "--column", "10"},
       2,
       "qexupdate: --column must be from 20 to 200, not '10'"},
      {"a title with a control character",
       {"--output", "p.html", "--title", "a\tb"},
       2,
       "qexupdate: --title must be printable UTF-8 text"},
      {"a title that is not UTF-8",
       {"--output", "p.html", "--title", "caf\xe9"},
       2,
       "qexupdate: --title must be printable UTF-8 text"},
      {"an empty output",
       {"--output", ""},
       2,
       "qexupdate: --master, --output and --title may not be empty"},
      {"an empty title",
       {"--output", "p.html", "--title", ""},
       2,
       "qexupdate: --master, --output and --title may not be empty"},
      {"new days that are no number",
       {"--output", "p.html", "--new-days", "7d"},
       2,
       "qexupdate: --new-days must be from 1 to 36500, not '7d'"},
      {"no new days",
       {"--output", "p.html", "--new-days", "0"},
       2,
       "qexupdate: --new-days must be from 1 to 36500, not '0'"},
      {"a directory list without a link base",
       {"--output", "p.html", "--dirlist", "DIRLIST"},
       2,
       "qexupdate: --dirlist (or --tree) and --link-base go together"},
      {"a link base with a blank",
       {"--output", "p.html", "--dirlist", "DIRLIST", "--link-base", "http://a b/"},
       2,
       "qexupdate: --link-base must be an address without blanks"},
      {"the feed to standard output",
       {"--output", "p.html", "--feed", "-"},
       2,
       "qexupdate: --json and --feed name files, not standard output"},
      {"a directory list that is not there",
       {"--output", "p.html", "--dirlist", "NONE", "--link-base", "http://files/"},
       1,
       "qexupdate: File not found while reading the directory list (NONE)"},
      {"the master as the data",
       {"--output", "p.html", "--json", "MASTER.DIR"},
       1,
       "qexupdate: The page can not replace the master directory at the start of the page "
       "(MASTER.DIR)"},
      {"a missing master",
       {"--master", "NONE.DIR", "--output", "p.html"},
       1,
       "qexupdate: File not found while reading the master directory (NONE.DIR)"},
      {"the master as the page",
       {"--output", "MASTER.DIR"},
       1,
       "qexupdate: The page can not replace the master directory at the start of the page "
       "(MASTER.DIR)"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    writeFileBytes("MASTER.DIR", dosLines({entry}));
    // The old page lets the checks below tell a refused run from one that emptied or replaced it.
    writeFileBytes("p.html", "old");
    JobRun run = runPage(c.arguments);
    EXPECT_EQ(run.status, c.status) << c.name;
    EXPECT_EQ(run.out, "") << c.name;
    // If there is no line break, find gives npos and substr takes the whole text, so a message of
    // one unfinished line is compared too.
    EXPECT_EQ(run.err.substr(0, run.err.find('\n')), c.firstErrorLine) << c.name;
    EXPECT_EQ(readFileBytes("p.html"), "old") << c.name;
    // This matters most in the rows that name MASTER.DIR as the page or as the data: the run must
    // stop before writing to it.
    EXPECT_EQ(readFileBytes("MASTER.DIR"), dosLines({entry})) << c.name;
    // The exact listing also catches a temporary, data or feed file left behind by a failed run.
    EXPECT_EQ(listDirectory(), "MASTER.DIR p.html") << c.name;
  }
}

}  // namespace
