// The whole FILE_ID.DIZ, placeholders filled in later, and archives that cannot be read,
// through the real program: the update, the downloadable list and the page.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/master_record.h"
#include "tests/support/job_run.h"
#include "tests/support/test_archives.h"
#include "tests/support/test_program.h"
#include "update/archive_description.h"

namespace {

// ---- The lines a FILE_ID.DIZ gives ---------------------------------------------------------

TEST(ArchiveText, TheDescriptionAndTheLinesAfterIt) {
  struct Case {
    const char* name;
    std::string diz;
    // The description counts as one of these lines: 21 allows it and 20 lines after it.
    int linesWanted;
    // Empty when the text holds nothing to show, in which case textFromDiz must give no
    // ArchiveText at all.
    std::optional<std::string> description;
    std::vector<std::string> lines;
  };
  const std::string ten =
      "Line 1\r\nLine 2\r\nLine 3\r\nLine 4\r\nLine 5\r\nLine 6\r\nLine 7\r\nLine 8\r\nLine "
      "9\r\nLine 10\r\n";
  std::string thirty;
  for (int i = 1; i <= 30; ++i) thirty += "L" + std::to_string(i) + "\n";
  // L1 is the description, so the twenty lines after it are L2 to L21, and L22 to L30 must be
  // dropped.
  std::vector<std::string> twenty;
  for (int i = 2; i <= 21; ++i) twenty.push_back("L" + std::to_string(i));
  // The table pins down rules that are easy to upset. The description loses the blanks on both its
  // sides, while a later line keeps its leading ones ("  indented"). A control byte first becomes
  // a blank and is then trimmed like one, so "x\ty\x7f\x01" gives "x y". A character that code
  // page 437 lacks becomes a question mark.
  const Case cases[] = {
      {"one line", "Just one line\r\n", 21, "Just one line", {}},
      {"ten lines, CR LF ending each once",
       ten,
       21,
       "Line 1",
       {"Line 2", "Line 3", "Line 4", "Line 5", "Line 6", "Line 7", "Line 8", "Line 9", "Line 10"}},
      {"1 keeps the description alone", ten, 1, "Line 1", {}},
      {"3 keeps two lines after it", ten, 3, "Line 1", {"Line 2", "Line 3"}},
      {"at most 20 lines after the description", thirty, 21, "L1", twenty},
      {"blank lines (and a Ctrl-Z) at the end go, a blank line inside stays",
       "Top\r\n  indented\r\n\r\nlast\r\n   \r\n\r\n\x1a",
       21,
       "Top",
       {"  indented", "", "last"}},
      {"blank lines before the first that holds more go",
       "\r\n  \r\n  Lead  \r\nnext  \r\n",
       21,
       "Lead",
       {"next"}},
      {"control bytes become blanks, the ends of a line lose them",
       "A\tB\r\nx\ty\x7f\x01\r\n",
       21,
       "A B",
       {"x y"}},
      {"UTF-8 becomes code page 437",
       "Caf\xc3\xa9 \xe2\x94\x80\r\nna\xc3\xafve \xe2\x98\x83\r\n",
       21,
       "Caf\x82 \xc4",
       {"na\x8bve ?"}},
      {"a line that ends in a dot keeps it",
       "Ends in a dot.\r\nSo does this.\r\n",
       21,
       "Ends in a dot.",
       {"So does this."}},
      {"a line longer than the text width is cut",
       "D\r\n" + std::string(80, 'x') + "\r\n",
       21,
       "D",
       {std::string(archiveTextLineWidth, 'x')}},
      {"a line cut among blanks loses them",
       "D\r\n" + std::string(70, 'x') + std::string(10, ' ') + "y\r\n",
       21,
       "D",
       {std::string(70, 'x')}},
      {"lone CR and lone LF end lines too", "One\rTwo\nThree", 21, "One", {"Two", "Three"}},
      {"nothing but blanks gives nothing", " \r\n\t\r\n", 21, std::nullopt, {}},
  };
  for (const Case& testCase : cases) {
    std::optional<ArchiveText> text = textFromDiz(testCase.diz, testCase.linesWanted);
    // This must stop the test on a mismatch, since both optionals are read below. After it, an
    // empty result means that an empty one was expected.
    ASSERT_EQ(text.has_value(), testCase.description.has_value()) << testCase.name;
    if (!text) continue;
    EXPECT_EQ(text->description, *testCase.description) << testCase.name;
    EXPECT_EQ(text->lines, testCase.lines) << testCase.name;
  }
}

TEST(ArchiveText, ATextLineIsADescriptionLineThatShowsItsTextAlone) {
  // The empty text and the 90 letters are the two ends of the range: one is all padding, the other
  // is longer than a text line may hold.
  for (const std::string& text :
       std::vector<std::string>{"Plain words", "Ends in a dot.", "", std::string(90, 'y')}) {
    std::string line = makeArchiveTextLine(text);
    // One character more than the 76 that are shown: the mark of a description line takes a place
    // but is not part of the text.
    EXPECT_EQ(line.size(), 77u) << text;
    EXPECT_TRUE(isDescriptionLine(line)) << text;
    // What should be seen is worked out by hand: two blanks, the text cut to its width, then
    // blanks up to 76. "Plain words" gives 13 characters and 63 blanks of padding; the empty text
    // gives 76 blanks.
    std::string shown = "  " + text.substr(0, archiveTextLineWidth);
    shown.resize(76, ' ');
    EXPECT_EQ(shownDescriptionText(line), shown) << text;
  }
  // A line of the keeper's own is shown whole.
  EXPECT_EQ(shownDescriptionText("  A keeper's line."), "  A keeper's line.");
}

// ---- Through the update, the list and the page ---------------------------------------------

struct Format {
  const char* extension;
  // Every maker has this one form, so makeLibrary can go through the formats without knowing what
  // each needs.
  std::string (*make)(const std::vector<Member>&);
};

// Brings zip, which is called with options elsewhere, to the single argument that Format asks for.
// lha needs no such wrapper and stands in the table itself.
std::string zipOf(const std::vector<Member>& members) {
  return zip(members);
}
std::string sevenZipOf(const std::vector<Member>& members) {
  return writtenArchive("7zip", members);
}
// A tar in a gzip stream: the reader has to undo the compression before it meets an entry.
std::string tarGzOf(const std::vector<Member>& members) {
  return writtenArchive("ustar", members, {"gzip"});
}

// The place in this table is the first digit of an archive's name (see nameOf).
const Format formats[] = {
    {"ZIP", zipOf},
    {"7Z", sevenZipOf},
    {"TGZ", tarGzOf},
    {"LZH", lha},
};

struct DizCase {
  const char* name;
  std::string diz;
  std::string description;
  // The master holds them the other way round, the last on top, so the tests count upwards from
  // the entry.
  std::vector<std::string> lines;  // in the order of the FILE_ID.DIZ
};

// The place in this table is the second digit of an archive's name. The UTF-8 case must stay at
// index 3, because the comparison with the page skips it by that number; put a new case at the
// end.
const DizCase dizCases[] = {
    {"one line", "A single line\r\n", "A single line", {}},
    {"ten lines",
     "Ten 1\r\nTen 2\r\nTen 3\r\nTen 4\r\nTen 5\r\nTen 6\r\nTen 7\r\nTen 8\r\nTen 9\r\nTen 10\r\n",
     "Ten 1",
     {"Ten 2", "Ten 3", "Ten 4", "Ten 5", "Ten 6", "Ten 7", "Ten 8", "Ten 9", "Ten 10"}},
    {"blank-ended", "Blank end\r\n  second\r\n\r\n   \r\n", "Blank end", {"  second"}},
    {"UTF-8",
     "Gr\xc3\xbc\xc3\x9f \xe2\x94\x80\r\n\xc3\xa9t\xc3\xa9\r\n",
     "Gr\x81\xe1 \xc4",
     {"\x82t\x82"}},
    {"dot-ended",
     "Dot ended.\r\nAnd this too.\r\nNot this\r\n",
     "Dot ended.",
     {"And this too.", "Not this"}},
};

// A test asks for an unprivileged job when file permissions matter: root may read a file whatever
// its mode says.
JobRun runIn(const std::string& folder, std::vector<std::string> arguments,
             bool unprivileged = false) {
  JobStart start;
  start.arguments = std::move(arguments);
  start.folder = folder;
  start.unprivileged = unprivileged;
  return runJob(start, 60000);
}

std::string nameOf(std::size_t format, std::size_t text) {
  // Format 2 with text 1 is "D21.TGZ". The two digits tell the names apart while each table has at
  // most ten rows.
  return "D" + std::to_string(format) + std::to_string(text) + "." + formats[format].extension;
}

// The library: one archive per format and text, in files/, and an empty catalogue.
void makeLibrary(const std::string& folder) {
  std::filesystem::create_directories(folder + "/files");
  // Four formats by five texts give twenty archives. In each the FILE_ID.DIZ comes second, after
  // PROGRAM.EXE, so the reader has to pass over another entry to reach it.
  for (std::size_t f = 0; f < std::size(formats); ++f)
    for (std::size_t t = 0; t < std::size(dizCases); ++t)
      writeFileBytes(folder + "/files/" + nameOf(f, t),
                     formats[f].make({{"PROGRAM.EXE", "MZ program"}, {diz, dizCases[t].diz}}));
  writeFileBytes(folder + "/DIRLIST", "files\r\n");
  writeFileBytes(folder + "/MASTER.DIR", dosLines({"The library."}));
}

// The lines of a text file, without their CR LF.
std::vector<std::string> linesOf(const std::string& bytes) {
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < bytes.size();) {
    std::size_t end = bytes.find("\r\n", at);
    // A last line without its CR LF still counts. The end is set to the size, so the next start
    // lies beyond it and the loop stops.
    if (end == std::string::npos) end = bytes.size();
    lines.push_back(bytes.substr(at, end - at));
    at = end + 2;
  }
  return lines;
}

// Where the entry of the name is among the lines; lines.size() when it is not there.
std::size_t entryAt(const std::vector<std::string>& lines, const std::string& name) {
  // The name is padded to the full 13 columns of its field before it is compared, so a name that
  // merely begins another is not taken for it.
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (lines[i].rfind(padRight(name, 13), 0) == 0) return i;
  return lines.size();
}

TEST(ArchiveTextEndToEnd, EveryFormatAndTextThroughTheUpdateTheListAndThePage) {
  TempDir dir;
  makeLibrary(dir.path);
  JobRun update = runIn(dir.path, {"update", "--extra", "--diz"});
  ASSERT_EQ(update.status, 0) << update.err;
  EXPECT_EQ(update.err, "");
  // The new entries are described as they are added. This count is for placeholders that stood in
  // the catalogue before the run, and here there were none.
  EXPECT_NE(update.out.find("; 0 descriptions filled in"), std::string::npos) << update.out;
  JobRun list = runIn(dir.path, {"list", "--master", "MASTER.NEW", "--output", "FILES.LST"});
  ASSERT_EQ(list.status, 0) << list.err;
  JobRun page = runIn(dir.path, {"page", "--master", "MASTER.NEW", "--output", "index.html"});
  ASSERT_EQ(page.status, 0) << page.err;

  std::vector<std::string> master = linesOf(readFileBytes(dir.path + "/MASTER.NEW"));
  std::vector<std::string> listed = linesOf(readFileBytes(dir.path + "/FILES.LST"));
  std::string html = readFileBytes(dir.path + "/index.html");
  for (std::size_t f = 0; f < std::size(formats); ++f) {
    for (std::size_t t = 0; t < std::size(dizCases); ++t) {
      const DizCase& dizCase = dizCases[t];
      std::string name = nameOf(f, t);
      std::string where = name + ", " + dizCase.name;
      std::size_t entry = entryAt(master, name);
      ASSERT_LT(entry, master.size()) << where;
      // The entry is described; its text lines stand above it, last on top.
      EXPECT_EQ(master[entry].substr(31, 2 + dizCase.description.size()),
                "  " + dizCase.description)
          << where;
      // The description field ends at column 75, and a new entry carries this mark right behind
      // it.
      EXPECT_EQ(master[entry].substr(76), "UPL") << where;
      // The loop below counts down from the entry with unsigned numbers. Fewer lines above it than
      // the text has would take the index below zero, where it wraps round to a huge one.
      ASSERT_GE(entry, dizCase.lines.size()) << where;
      // For the ten lines, "Ten 2" stands directly above the entry and "Ten 10" nine lines above
      // it.
      for (std::size_t i = 0; i < dizCase.lines.size(); ++i)
        EXPECT_EQ(master[entry - 1 - i], makeArchiveTextLine(dizCase.lines[i])) << where;
      // The list and the page show them beneath the entry, in the DIZ's order, without the
      // mark that makes them description lines.
      std::size_t inList = entryAt(listed, name);
      ASSERT_LT(inList + dizCase.lines.size(), listed.size() + 1) << where;
      std::string rows;
      for (std::size_t i = 0; i < dizCase.lines.size(); ++i) {
        std::string shown = padRight("  " + dizCase.lines[i], 76);
        EXPECT_EQ(listed[inList + 1 + i], shown) << where;
        // The page's rows are text lines, fields between tabs; a description line has two
        // empty fields before its text.
        rows += "\t\t";
        // The list pads a line to 76 columns, the page does not: of "  Ten 2" and its padding just
        // the first 7 characters are left.
        rows += shown.substr(0, shown.find_last_not_of(' ') + 1);
        rows += "\n";
      }
      if (dizCase.lines.empty() || t == 3) continue;  // UTF-8 is escaped on the page
      // The tabs on both sides make this a whole field, so the name is not found inside other text
      // of the page.
      std::size_t row = html.find("\t" + name + "\t");
      ASSERT_NE(row, std::string::npos) << where;
      EXPECT_EQ(html.substr(html.find('\n', row) + 1, rows.size()), rows) << where;
    }
  }
}

TEST(ArchiveTextEndToEnd, APlaceholderIsFilledOnTheNextRunWithDiz) {
  TempDir dir;
  std::filesystem::create_directories(dir.path + "/files");
  // No FILE_ID.DIZ yet, so the first run can give this file nothing but the placeholder.
  writeFileBytes(dir.path + "/files/LATER.ZIP", zip({{"README.TXT", "no description yet"}}));
  writeFileBytes(dir.path + "/files/OWN.ZIP", zip({{diz, "From the archive\r\n"}}));
  writeFileBytes(dir.path + "/DIRLIST", "files\r\n");
  // The fields are 13 columns of name, 8 of size, two blanks and 8 of date, which puts the
  // description at column 31. OWN.ZIP does hold a FILE_ID.DIZ, but the keeper has described it,
  // and those words must outlast both runs.
  std::string own = padRight("OWN.ZIP", 13) + "      56  01-12-90  The keeper's own words";
  own = padRight(own, 76) + "UPL";
  writeFileBytes(dir.path + "/MASTER.DIR", dosLines({"  A keeper's line.", own}));
  JobRun first = runIn(dir.path, {"update", "--extra", "--diz"});
  ASSERT_EQ(first.status, 0) << first.err;
  std::vector<std::string> firstLines = linesOf(readFileBytes(dir.path + "/MASTER.NEW"));
  std::size_t later = entryAt(firstLines, "LATER.ZIP");
  ASSERT_LT(later, firstLines.size());
  EXPECT_NE(firstLines[later].find("<description unavailable>"), std::string::npos);

  // The archive gets its FILE_ID.DIZ; the next update fills the placeholder.
  writeFileBytes(dir.path + "/files/LATER.ZIP",
                 zip({{"README.TXT", "now described"},
                      {diz, "Described at last\r\nA second line\r\nA third.\r\n"}}));
  // The result of the first run becomes the catalogue of the next ones, placeholder included.
  std::filesystem::rename(dir.path + "/MASTER.NEW", dir.path + "/MASTER.DIR");
  std::filesystem::remove(dir.path + "/fnfound.lst");
  std::string before = readFileBytes(dir.path + "/MASTER.DIR");

  // A run without --diz comes first, to show that the option does the filling. Its result goes to
  // a file of its own, so MASTER.NEW is made by the second run alone.
  JobRun without = runIn(dir.path, {"update", "--new", "PLAIN.NEW"});
  ASSERT_EQ(without.status, 0) << without.err;
  // The same position in both files also shows that no text lines were put above the entry.
  EXPECT_EQ(entryAt(linesOf(readFileBytes(dir.path + "/PLAIN.NEW")), "LATER.ZIP"),
            entryAt(linesOf(before), "LATER.ZIP"))
      << "without --diz nothing is filled";
  EXPECT_NE(readFileBytes(dir.path + "/PLAIN.NEW").find("<description unavailable>"),
            std::string::npos);
  std::filesystem::remove(dir.path + "/fnfound.lst");

  // --extra is not needed: LATER.ZIP is in the catalogue already, and this run has only to fill
  // its placeholder.
  JobRun second = runIn(dir.path, {"update", "--diz"});
  ASSERT_EQ(second.status, 0) << second.err;
  EXPECT_NE(second.out.find("; 1 description filled in"), std::string::npos) << second.out;
  std::vector<std::string> expected;
  for (const std::string& line : linesOf(before)) {
    if (line.rfind("LATER.ZIP", 0) == 0) {
      // The last line of the text goes in first, since the lines stand above their entry in
      // reverse: "A third.", "A second line", then the entry.
      expected.push_back(makeArchiveTextLine("A third."));
      expected.push_back(makeArchiveTextLine("A second line"));
      // The first 31 columns, name, size and date, are kept. The new words are padded to column
      // 76, where the old end of the line is joined on again, so a shorter text does not shift it.
      std::string filled = line.substr(0, 31) + "  Described at last";
      expected.push_back(padRight(filled, 76) + line.substr(76));
    } else {
      expected.push_back(line);  // every other line as it was
    }
  }
  std::vector<std::string> merged = linesOf(readFileBytes(dir.path + "/MASTER.NEW"));
  // The merge rewrites the size field of found entries: the sizes are those of the disk.
  for (std::size_t i = 0; i < expected.size() && i < merged.size(); ++i)
    if (!isDescriptionLine(expected[i]) && expected[i].size() > 21)
      expected[i].replace(13, 8, merged[i].substr(13, 8));
  // Whole vectors are compared, so a line too many or too few fails here even though the loop
  // above stops at the shorter of the two.
  EXPECT_EQ(merged, expected);
}

TEST(ArchiveTextEndToEnd, DizLinesSaysHowManyLinesAreTaken) {
  struct Case {
    // Text and not a number, so that a word can be tried as well.
    const char* lines;
    int status;
    std::vector<std::string> above;  // the text lines above the entry, as the master has them
  };
  // 1 and 21 are the ends of what is accepted, and 0 and 22 lie just outside. The text has three
  // lines, so 21 also shows that a limit above what there is adds nothing.
  const Case cases[] = {
      {"1", 0, {}},
      {"2", 0, {makeArchiveTextLine("Second")}},
      {"21", 0, {makeArchiveTextLine("Third"), makeArchiveTextLine("Second")}},
      {"0", 2, {}},
      {"22", 2, {}},
      {"two", 2, {}},
  };
  for (const Case& testCase : cases) {
    TempDir dir;
    std::filesystem::create_directories(dir.path + "/files");
    writeFileBytes(dir.path + "/files/X.ZIP", zip({{diz, "First\r\nSecond\r\nThird\r\n"}}));
    writeFileBytes(dir.path + "/DIRLIST", "files\r\n");
    writeFileBytes(dir.path + "/MASTER.DIR", dosLines({"The library."}));
    JobRun run = runIn(dir.path, {"update", "--extra", "--diz", "--diz-lines", testCase.lines});
    EXPECT_EQ(run.status, testCase.status) << testCase.lines << ": " << run.err;
    if (testCase.status != 0) {
      // Just the first line of the message is compared; what may follow it is left open.
      EXPECT_EQ(
          run.err.substr(0, run.err.find('\n')),
          std::string("qexupdate: --diz-lines must be from 1 to 21, not '") + testCase.lines + "'");
      continue;
    }
    std::vector<std::string> master = linesOf(readFileBytes(dir.path + "/MASTER.NEW"));
    std::vector<std::string> expected = {"The library."};
    expected.insert(expected.end(), testCase.above.begin(), testCase.above.end());
    // The one line more is the entry. This has to hold before pop_back, which would otherwise take
    // away something else: for 21 there are four lines, the opening one, "Third", "Second" and the
    // entry.
    ASSERT_EQ(master.size(), expected.size() + 1) << testCase.lines;
    master.pop_back();  // the entry
    EXPECT_EQ(master, expected) << testCase.lines;
  }
}

// ---- Archives that cannot be read ------------------------------------------------------------

TEST(ArchiveTextEndToEnd, AnArchiveThatCannotBeReadIsNamedAndCounted) {
  TempDir dir;
  std::filesystem::create_directories(dir.path + "/files");
  writeFileBytes(dir.path + "/files/GOOD.ZIP", zip({{diz, "Readable\r\n"}}));
  writeFileBytes(dir.path + "/files/LOCKED.ZIP", zip({{diz, "Not for nobody\r\n"}}));
  // The fixed part of a ZIP's local header takes 30 bytes, so 40 leave the start of one entry and
  // nothing of the central directory at the end.
  writeFileBytes(dir.path + "/files/BROKEN.ZIP", zip({{diz, "Damaged\r\n"}}).substr(0, 40));
  // Reading this process's memory from address 0 fails with EIO, as a failing disk does.
  std::filesystem::create_symlink("/proc/self/mem", dir.path + "/files/FAILING.ZIP");
  writeFileBytes(dir.path + "/DIRLIST", "files\r\n");
  writeFileBytes(dir.path + "/MASTER.DIR", dosLines({"The library."}));
  // The job runs without this process's rights, yet must make its files here, so the folder is
  // opened to everyone.
  chmod(dir.path.c_str(), 0777);
  chmod((dir.path + "/files").c_str(), 0777);
  // The mode goes to 0 after the bytes are written. The open itself must fail, unlike FAILING.ZIP,
  // which opens and fails at the first read.
  chmod((dir.path + "/files/LOCKED.ZIP").c_str(), 0);
  chmod((dir.path + "/MASTER.DIR").c_str(), 0644);
  // The last argument takes away the job's privileges. Run as root, it would read LOCKED.ZIP in
  // spite of its mode and one warning would be missing.
  JobRun run = runIn(dir.path, {"update", "--extra", "--diz", "--memory", "2"}, true);
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string files = "files/";
  const std::string keeps = "; its line keeps <description unavailable>\n";
  std::string expectedErr = "qexupdate: warning: the archive " + files +
                            "FAILING.ZIP cannot be read " + "(Input/output error)" + keeps +
                            "qexupdate: warning: the archive " + files +
                            "LOCKED.ZIP cannot be read (Permission denied)" + keeps;
  // Standard error is compared whole, so this also shows that BROKEN.ZIP brings no warning and
  // that the two others come in the order of their names.
  EXPECT_EQ(run.err, expectedErr);
  EXPECT_NE(run.out.find("; 2 archives not read"), std::string::npos) << run.out;
  std::string master = readFileBytes(dir.path + "/MASTER.NEW");
  // Failures beside it must not keep a readable archive from its description.
  EXPECT_NE(master.find("  Readable"), std::string::npos);
  // The damaged archive keeps the placeholder without a word.
  std::size_t broken = master.find("BROKEN.ZIP");
  ASSERT_NE(broken, std::string::npos);
  // 80 characters from the name reach well past the placeholder, which starts after 31 columns and
  // two blanks and ends at 58.
  EXPECT_NE(master.substr(broken, 80).find("<description unavailable>"), std::string::npos);
}

}  // namespace
