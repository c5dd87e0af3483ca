/*
 * Checks how the text of a FILE_ID.DIZ becomes the description in an added line, from the parsing
 * of its bytes up to whole updates. The first tests hand built texts and archives to the functions
 * of archive_description.h. The middle ones lay out folders, a directory list and a listing in
 * diruinfo.txt, run searchExtraFiles and compare MASTER.NEW with lines made by addedLineOf. The
 * last ones update a copy of the demo library through the unattended binary, a terminal session
 * and runUpdate. Tests that use files hold a TempDir, which has to exist before any relative path
 * is written.
 */
#include "update/archive_description.h"

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/failure.h"
#include "base/master_record.h"
#include "shell/files.h"
#include "tests/support/pty_session.h"
#include "tests/support/test_archives.h"
#include "tests/support/test_program.h"
#include "update/extra_files.h"
#include "update/run_update.h"

namespace {

const std::string readme = "Read me first.\r\n";
// Two lines on purpose: the first is the description, the second is the text line that
// expectedMaster puts above the added line.
const std::string dizText = "Sliding tile puzzles, 15 and 24 tiles\r\nFor DOS 3.3 and up.\r\n";
// Has to stay equal to the first line of dizText without its CR LF.
const std::string dizLine = "Sliding tile puzzles, 15 and 24 tiles";
// 17 MiB is 17,825,792 bytes against the 16,777,216 of maxPassedOverBytes, so this one entry alone
// is beyond the limit.
const std::string zeros(17u << 20, '\0');  // more than may be passed over where that decompresses

// ---- The description a FILE_ID.DIZ gives ---------------------------------------------------

TEST(ArchiveDescription, TheFirstLineThatHoldsMoreThanBlanks) {
  struct Case {
    const char* name;
    std::string text;
    std::optional<std::string> description;
  };
  // A literal is split where the character after a hex escape is itself a hex digit: the e of
  // "escape" would otherwise be read as part of \x1b. The row with a zero byte gives its length,
  // because a string made from the bare literal would end at that byte: four control bytes, CR LF
  // and the nine characters of "Then this" make 15.
  const Case cases[] = {
      {"the first of CR LF lines", "First line\r\nSecond line\r\n", "First line"},
      {"lines ended by LF alone", "First\nSecond\n", "First"},
      {"lines ended by CR alone", "First\rSecond\r", "First"},
      {"no line end at all", "Only line", "Only line"},
      {"leading blank lines and blank-only lines are passed over",
       "\r\n\r\n    \r\n\t \r\n  Spaced out  \r\nNext\r\n", "Spaced out"},
      {"control bytes become blanks, and those at the ends go",
       "\x01\tTab\tand\x1b"
       "escape\x7f\x1a\r\n",
       "Tab and escape"},
      {"a line of control bytes only is blank", std::string("\x1a\x7f\x00\x07\r\nThen this", 15),
       "Then this"},
      {"code page 437 bytes are kept as they stand",
       "\xcd\xcd Sp\x81le f\x81r \x84lle \xcd\xcd\r\n",
       "\xcd\xcd Sp\x81le f\x81r \x84lle \xcd\xcd"},
      {"a blank 255 is no control byte", "\xff\r\n", "\xff"},
      {"UTF-8 is brought into code page 437",
       "Sp\xc3\xbcle f\xc3\xbcr \xc3\xa4lle \xe2\x95\x90\r\n", "Sp\x81le f\x81r \x84lle \xcd"},
      {"a character the code page lacks becomes ?",
       "Caf\xc3\xa9 \xe2\x82\xac"
       "5 \xf0\x9f\x8e\xae\r\n",
       "Caf\x82 ?5 ?"},
      {"a glyph of a control byte becomes ?, a byte order mark goes",
       "\xef\xbb\xbf\xe2\x98\xba Smile \xe2\x8c\x82\r\n", "? Smile ?"},
      {"UTF-8 on a later line decides for the first", "Na\xc3\xafve\r\n\xc3\xa9t\xc3\xa9\r\n",
       "Na\x8bve"},
      {"a text that is not valid UTF-8 stays code page 437", "\xc3\xa9 and \xcd\r\n",
       "\xc3\xa9 and \xcd"},
      {"an empty text", "", std::nullopt},
      {"blank lines only", "\r\n  \r\n\t\r\n\x1a", std::nullopt},
  };
  for (const Case& testCase : cases)
    EXPECT_EQ(descriptionFromDiz(testCase.text), testCase.description) << testCase.name;
}

// ---- The archives ---------------------------------------------------------------------------

TEST(ArchiveDescription, ReadsTheFileIdDizAtTheTopOfEveryArchiveFormat) {
  struct Case {
    const char* name;
    std::string bytes;
    std::optional<std::string> description;
  };
  // The FILE_ID.DIZ stands in the middle, so the reader has to get past one entry in each format
  // before it finds the text.
  const std::vector<Member> usual = {
      {"PUZZLE.EXE", "MZ program"}, {diz, dizText}, {"README", readme}};
  // Stored without compression, so that the letters of the description stand in the archive's
  // bytes as they are and a case below can name the spot to spoil by its text.
  const std::string stored =
      zip({{"A.TXT", readme}, {diz, "Stored text for all\r\n"}}, "zip:compression=store");
  // "Exactly the limit" and CR LF are 19 bytes, and the blanks bring the text to 65,536, the most
  // that is accepted. The reader then asks for one byte more and gets none, so the text is sound;
  // with the "x" of the next case that byte arrives, and there is no description.
  const std::string fullDiz = "Exactly the limit\r\n" + std::string(65536 - 19, ' ');
  // The cases with large entries turn on whether passing over an entry decompresses it. A ZIP gets
  // past 17 MiB by moving the read position, while the compressed tar and the 7-Zip archive give
  // up at the entry's size before any of it is read. The entries of 65,536 and 1,048,576 bytes are
  // both multiples of 64 KiB, the sizes for which passOver reads 7-Zip data through where it would
  // otherwise skip.
  const Case cases[] = {
      // Each format libarchive reads for us.
      {"ZIP", zip(usual), dizLine},
      {"7-Zip (solid)", writtenArchive("7zip", usual), dizLine},
      {"tar", writtenArchive("ustar", usual), dizLine},
      {"tar with ./ names", writtenArchive("pax", {{"./README", readme}, {"./" + diz, dizText}}),
       dizLine},
      {"tar.gz", writtenArchive("ustar", usual, {"gzip"}), dizLine},
      {"tar.bz2", writtenArchive("ustar", usual, {"bzip2"}), dizLine},
      {"tar.xz", writtenArchive("ustar", usual, {"xz"}), dizLine},
      {"tar.zst", writtenArchive("ustar", usual, {"zstd"}), dizLine},
      {"tar.Z", writtenArchive("ustar", usual, {"compress"}), dizLine},
      {"LHA", lha(usual), dizLine},
      {"cabinet", cabinet(usual), dizLine},
      {"RAR", rar(usual), dizLine},
      // Which entry, and what of it.
      {"the name in small letters", zip({{"file_id.diz", dizText}}), dizLine},
      {"leading blank lines", zip({{diz, "\r\n   \r\n\r\n  After blanks\r\n"}}), "After blanks"},
      {"code page 437 bytes", zip({{diz, "\xb0\xb1\xb2 M\x81sik \xb2\xb1\xb0\r\n"}}),
       "\xb0\xb1\xb2 M\x81sik \xb2\xb1\xb0"},
      {"a FILE_ID.DIZ in a subfolder is not the archive's",
       zip({{"DOCS/" + diz, dizText}, {"DOCS/README", readme}}), std::nullopt},
      {"the top-level one wins over one in a subfolder before it",
       zip({{"DOCS/" + diz, "Of the docs\r\n"}, {diz, dizText}}), dizLine},
      {"a folder named FILE_ID.DIZ is passed over",
       writtenArchive("ustar", {{diz, "", true}, {diz + "/X", "Inside\r\n"}}), std::nullopt},
      {"of two, the first", zip({{diz, "The first\r\n"}, {"file_id.diz", "The second\r\n"}}),
       "The first"},
      {"an entry before it whose name cannot be converted",
       withFlagBits(zip({{"M\x81SIK\xe1.TXT", readme}, {diz, dizText}}), 1 << 11), dizLine},
      {"no FILE_ID.DIZ", zip({{"README", readme}}), std::nullopt},
      {"a FILE_ID.DIZ of blank lines", zip({{diz, "\r\n \r\n"}}), std::nullopt},
      {"an empty FILE_ID.DIZ", zip({{diz, ""}}), std::nullopt},
      {"a FILE_ID.DIZ of exactly 64 KiB", zip({{diz, fullDiz}}), "Exactly the limit"},
      {"one byte more than 64 KiB", zip({{diz, fullDiz + "x"}}), std::nullopt},
      // Passing over the other entries.
      {"ZIP passes over a large entry by its central directory",
       zip({{"BIG.DAT", zeros}, {diz, dizText}}), dizLine},
      {"a compressed tar decompresses only so much on the way",
       writtenArchive("ustar", {{"BIG.DAT", zeros}, {diz, dizText}}, {"gzip"}), std::nullopt},
      {"but well within that it reads on",
       writtenArchive("ustar", {{"BIG.DAT", std::string(1u << 20, '\0')}, {diz, dizText}},
                      {"gzip"}),
       dizLine},
      {"a solid 7-Zip archive gets past entries of 64 KiB and 1 MiB",
       writtenArchive("7zip", {{"A.DAT", std::string(1u << 16, 'a')},
                               {"B.DAT", std::string(1u << 20, 'b')},
                               {diz, dizText}}),
       dizLine},
      {"a solid 7-Zip archive decompresses only so much on the way",
       writtenArchive("7zip", {{"BIG.DAT", zeros}, {diz, dizText}}, {}, "7zip:compression=deflate"),
       std::nullopt},
      // Archives that cannot be read.
      {"the stored ZIP the next three cases spoil", stored, "Stored text for all"},
      {"damaged: a byte of the FILE_ID.DIZ changed", withByteChanged(stored, "Stored text"),
       std::nullopt},
      {"damaged: a byte of a stored LHA member changed", withByteChanged(lha(usual), "Sliding"),
       std::nullopt},
      {"damaged: the ZIP cut short", zip(usual).substr(0, zip(usual).size() / 2), std::nullopt},
      {"damaged: a byte of a tar.gz changed",
       [&] {
         std::string bytes = writtenArchive("ustar", usual, {"gzip"});
         // Exclusive or with a value that is not zero changes the byte whatever the compressor
         // wrote there; a fixed value might happen to be the one already in place.
         bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 0x55);
         return bytes;
       }(),
       std::nullopt},
      {"encrypted with the traditional ZIP cipher", zip(usual, "zip:encryption=zipcrypt"),
       std::nullopt},
      {"encrypted with AES", zip(usual, "zip:encryption=aes256"), std::nullopt},
      {"the encrypted flag set by hand", withFlagBits(stored, 1), std::nullopt},
      {"a text file", "Not an archive at all.\r\n", std::nullopt},
      {"an empty file", "", std::nullopt},
  };
  TempDir dir;
  for (const Case& testCase : cases) {
    // The same name serves for every format, so the reader cannot go by the extension. Writing
    // truncates, and nothing of a longer archive is left behind a shorter one.
    writeFileBytes("TEST.ZIP", testCase.bytes);
    // An archive without a description and one that cannot be read both give nullopt here, so
    // these cases do not tell the verdicts of readFileIdDiz apart.
    EXPECT_EQ(archiveDescription(dir.path + "/TEST.ZIP"), testCase.description) << testCase.name;
  }
}

TEST(ArchiveDescription, OnlyARegularFileIsRead) {
  TempDir dir;
  std::filesystem::create_directory("FOLDER.ZIP");
  // No process writes to this pipe, and a plain blocking open for reading waits for a writer; a
  // reader that opened it so would hang the test and not merely fail it.
  ASSERT_EQ(mkfifo("PIPE.ZIP", 0644), 0);
  EXPECT_EQ(archiveDescription(dir.path + "/FOLDER.ZIP"), std::nullopt);
  EXPECT_EQ(archiveDescription(dir.path + "/PIPE.ZIP"), std::nullopt);  // and does not wait
  EXPECT_EQ(archiveDescription(dir.path + "/MISSING.ZIP"), std::nullopt);
}

// ---- The added line --------------------------------------------------------------------------

TEST(ArchiveDescription, TheDescribedLineIsLaidOutAsThePlaceholderLineIs) {
  // The key is 13 characters and the size 8; with two blanks, the eight of the date and two more
  // blanks the description starts after 33.
  const std::string key = "PUZZLE.ZIP   ";
  const std::string size = "   1234 ";
  // Columns 20 and 33 cut into the part before the description, and 150 and 200 pad far beyond it.
  // Columns 45.5 and 46.5 ask for lengths of 44.5 and 45.5, so both functions have to settle a
  // half in the same way.
  for (float column : {20.0f, 33.0f, 45.5f, 46.5f, 77.0f, 150.0f, 200.0f})
    EXPECT_EQ(
        makeDescribedAddedLine(key, size, "12-20-26", column, "UPL", "<description unavailable>"),
        makeAddedLine(key, size, "12-20-26", column, "UPL"))
        << column;
  struct Case {
    float column;
    std::string description, line;
  };
  // The 33 characters before the description. Column 77 leaves 76 - 33 = 43 for it, and column 40
  // leaves 39 - 33 = 6, which is "Cut he". Column 30 keeps 29 characters in all, so the cut falls
  // inside the date, just before its year.
  const std::string front = "PUZZLE.ZIP      1234   12-20-26  ";
  const Case cases[] = {
      {77, "Short", padRight(front + "Short", 76) + "UPL"},
      {77, std::string(60, 'x'), front + std::string(43, 'x') + "UPL"},
      {40, "Cut here", front + "Cut he" + "UPL"},
      {30, "Gone", "PUZZLE.ZIP      1234   12-20-UPL"},
  };
  for (const Case& testCase : cases)
    EXPECT_EQ(
        makeDescribedAddedLine(key, size, "12-20-26", testCase.column, "UPL", testCase.description),
        testCase.line)
        << testCase.column << " " << testCase.description;
}

// ---- Finding the file of an added line -------------------------------------------------------

struct DiskFile {
  // Only the kind file uses bytes; makeDiskFiles ignores them for a folder and for a link. As file
  // is the default, a case can give just a path and its bytes.
  enum Kind { file, folder, danglingLink };
  std::string path;
  std::string bytes;
  Kind kind = file;
};

// One line of the listing and what is to come of it: listing pads base and extension into their
// columns, and addedLineOf joins the same two with a dot.
struct Listed {
  std::string base, extension;
  std::optional<std::string> description;  // none: the placeholder
};

std::string describedZip(const std::string& description) {
  return zip({{"PROGRAM.EXE", "MZ"}, {diz, description + "\r\n"}});
}

// A directory-entry line as the listing filter keeps it, size 1.
std::string listing(const std::string& base, const std::string& extension) {
  // The base fills columns 1 to 8, the extension 10 to 12, and the size ends in column 21. A name
  // without extension leaves its three columns blank, and a longer name would be cut.
  return padRight(base, 8) + " " + padRight(extension, 3) + "        1   1-12-90  12:00p";
}

std::string nameKey13(const std::string& name) {
  return padRight(name, 13);
}

std::string addedLineOf(const Listed& listed) {
  // The dot stays when the extension is empty, so README is expected as "README." in the added
  // line.
  std::string name = listed.base + "." + listed.extension;
  // The date is the fixed clock's from makeTestProgram, and column 77 is the categoryOffset of 76
  // that prepareSearch sets, plus one. Both have to change together with their sources.
  if (!listed.description) return makeAddedLine(nameKey13(name), "      1 ", "12-20-26", 77, "UPL");
  return makeDescribedAddedLine(nameKey13(name), "      1 ", "12-20-26", 77, "UPL",
                                *listed.description);
}

void makeDiskFiles(const std::vector<DiskFile>& files) {
  for (const DiskFile& file : files) {
    std::filesystem::path path(file.path);
    // Parents are made on the way, so a case can name A/X.ZIP without listing the folder A. A bare
    // name such as MASTER.DIR has no parent path to create.
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
    if (file.kind == DiskFile::folder)
      std::filesystem::create_directories(path);
    else if (file.kind == DiskFile::danglingLink)
      std::filesystem::create_symlink("gone/nowhere.zip", path);
    else
      writeFileBytes(file.path, file.bytes);
  }
}

void prepareSearch(Program& p, bool describe) {
  // Sets the search up directly, without the prompts of an update. The file names are relative and
  // so mean the test's own folder.
  p.settings.masterFileName = "MASTER.DIR";
  p.settings.directoryListFileName = "DIRLIST";
  p.settings.newFileName = "MASTER.NEW";
  p.settings.categoryCode = "UPL";
  p.settings.categoryOffset = 76;
  p.settings.describeAddedFiles = describe;
}

TEST(DescribedExtraFiles, EachLineIsDescribedByTheFolderItWasListedFrom) {
  struct Case {
    const char* name;
    std::vector<DiskFile> files;
    std::string directoryList;  // "@" stands for the test's folder
    std::vector<Listed> listed;
  };
  // The order of the listing and the order of the folders are varied against each other. In the
  // first case the list reads B, then A, and X.ZIP is listed twice: its first line belongs to B,
  // its second to A. In the third, finding Y.ZIP takes the search through both folders, yet X.ZIP,
  // asked for afterwards, must still be described from A. A file found but giving no description
  // ends the search for that line, as the plain text case shows.
  const Case cases[] = {
      {"each line of a name listed twice takes its own folder's, in list order",
       {{"A/X.ZIP", describedZip("From A")}, {"B/X.ZIP", describedZip("From B")}},
       "B\r\nA\r\n",
       {{"X", "ZIP", "From B"}, {"X", "ZIP", "From A"}}},
      {"the second line of a name is the second folder holding it, past a folder without it",
       {{"A/X.ZIP", describedZip("From A")},
        {"B/Y.ZIP", describedZip("Only in B")},
        {"C/X.ZIP", describedZip("From C")}},
       "A\r\nB\r\nC\r\n",
       {{"X", "ZIP", "From A"}, {"Y", "ZIP", "Only in B"}, {"X", "ZIP", "From C"}}},
      {"a name looked for after both folders were read is still the first's",
       {{"A/X.ZIP", describedZip("From A")},
        {"B/X.ZIP", describedZip("From B")},
        {"B/Y.ZIP", describedZip("Only in B")}},
       "A\r\nB\r\n",
       {{"Y", "ZIP", "Only in B"}, {"X", "ZIP", "From A"}}},
      {"a folder without the name is passed over",
       {{"A/Y.ZIP", describedZip("From A")}, {"B/X.ZIP", describedZip("From B")}},
       "A\r\nB\r\n",
       {{"X", "ZIP", "From B"}, {"Y", "ZIP", "From A"}}},
      {"a name in small letters on disk",
       {{"A/x.zip", describedZip("Small")}},
       "A\r\n",
       {{"X", "ZIP", "Small"}}},
      {"a name without extension",
       {{"A/readme", describedZip("No extension")}},
       "A\r\n",
       {{"README", "", "No extension"}}},
      {"the list is read a folder a line, a comma in the name; a folder not there holds nothing",
       {{"A/X.ZIP", describedZip("After the comma")}},
       "nowhere, A\r\nA\r\n",
       {{"X", "ZIP", "After the comma"}}},
      {"an absolute path with a blank and a backslash, read as DOS reads it",
       {{"My Files/Sub/X.ZIP", describedZip("Quoted")}},
       "@/my files\\SUB\r\n",
       {{"X", "ZIP", "Quoted"}}},
      {"a dangling link the listing left out is passed over",
       {{"A/X.ZIP", "", DiskFile::danglingLink}, {"B/X.ZIP", describedZip("From B")}},
       "A\r\nB\r\n",
       {{"X", "ZIP", "From B"}}},
      {"the working folder's own files are passed over, as its listing passes them",
       {{"MASTER.DIR", ""},
        {"lib/MASTER.DIR", describedZip("A master in the library")},
        {"lib/DIR3INFO.TXT", describedZip("A work file's name in the library")}},
       ".\r\nlib\r\n",
       {{"MASTER", "DIR", "A master in the library"},
        {"DIR3INFO", "TXT", "A work file's name in the library"}}},
      {"what the first folder holds wins even when it is no archive",
       {{"A/X.ZIP", "plain text"}, {"B/X.ZIP", describedZip("From B")}},
       "A\r\nB\r\n",
       {{"X", "ZIP", std::nullopt}}},
      {"a folder and a name no folder holds keep the placeholder",
       {{"A/SUB", "", DiskFile::folder}, {"A/Z.ZIP", describedZip("Last")}},
       "A\r\n",
       {{"SUB", "", std::nullopt}, {"GONE", "ZIP", std::nullopt}, {"Z", "ZIP", "Last"}}},
  };
  for (const Case& testCase : cases) {
    // A new folder and Program for each case, as files left by one would be found by the next.
    ProgramInTempDir t;
    makeDiskFiles(testCase.files);
    std::string list = testCase.directoryList;
    // The absolute path is known only now that the folder exists, so the table carries "@" in its
    // place.
    for (std::size_t at = list.find('@'); at != std::string::npos; at = list.find('@'))
      list.replace(at, 1, t.dir.path);
    writeFileBytes("DIRLIST", list);
    // Written after makeDiskFiles, so it replaces the empty MASTER.DIR of one case. Its only line
    // names none of the listed files, which leaves all of them to be added.
    writeFileBytes("MASTER.DIR", dosLines({"Nothing catalogued yet."}));
    std::vector<std::string> lines, expected;
    for (const Listed& listed : testCase.listed) {
      lines.push_back(listing(listed.base, listed.extension));
      expected.push_back(addedLineOf(listed));
    }
    writeFileBytes("diruinfo.txt", dosLines(lines));
    prepareSearch(t.p, true);
    searchExtraFiles(t.p);
    // The new file is compared only after closeAll, since output still held by an open file would
    // be missing from it.
    closeAll(t.p);
    // The whole file is compared, so a line too many or a wrong order fails as well as a wrong
    // description.
    EXPECT_EQ(readFileBytes("MASTER.NEW"), dosLines(expected)) << testCase.name;
  }
}

// A listed folder that is there but cannot be looked into may hold the name: the search
// fails naming it, and never takes a description from a folder further down the list.
TEST(DescribedExtraFiles, AListedFolderThatCannotBeLookedIntoIsTheSearchsFailure) {
  struct Case {
    const char* name;
    const char* folder;  // closed to the search as the mode says
    mode_t mode;
    std::string result;  // the failure and its file, or the new file
  };
  // Mode 0333 lets a folder be searched but not read, so its names cannot be listed. Mode 0666 is
  // the reverse: the names can be read, but nothing below the folder can be reached, be it A
  // inside shut or X.ZIP inside A. The last case, with 0777, shows that the same layout works when
  // nothing is closed. B holds an X.ZIP too, which would show if the search went on past the
  // failure.
  const Case cases[] = {
      {"a folder whose names may not be read", "A", 0333, "Permission denied (A)"},
      {"a folder on the way that may not be searched", "shut", 0666, "Permission denied (shut/A)"},
      {"a file in the folder that may not be looked at", "A", 0666, "Permission denied (A/X.ZIP)"},
      {"an open folder describes the line", "A", 0777,
       dosLines({addedLineOf({"X", "ZIP", "From A"})})},
  };
  for (const Case& testCase : cases) {
    ProgramInTempDir t;
    // mkdtemp makes the folder for its owner alone; the action may run as another user, who has to
    // enter it and create MASTER.NEW there.
    chmod(t.dir.path.c_str(), 0777);
    // For "shut" the library lies one level deeper, so that the closed folder is on the way to the
    // listed one and not the listed one itself.
    std::string first = std::string(testCase.folder) == "shut" ? "shut/A" : "A";
    makeDiskFiles(
        {{first + "/X.ZIP", describedZip("From A")}, {"B/X.ZIP", describedZip("From B")}});
    writeFileBytes("DIRLIST", first + "\r\nB\r\n");
    writeFileBytes("MASTER.DIR", dosLines({"Nothing catalogued yet."}));
    writeFileBytes("diruinfo.txt", dosLines({listing("X", "ZIP")}));
    // The mode is set once the files are in place, because a closed folder could not be filled
    // without root's rights.
    chmod(testCase.folder, testCase.mode);
    prepareSearch(t.p, true);
    // The action works on a forked copy of t.p, and only its returned string comes back. So the
    // failure is caught and turned into text inside it, and the new file is closed and read there
    // too.
    std::string result = runAsUnprivileged([&] {
      try {
        searchExtraFiles(t.p);
        closeAll(t.p);
        return readFileBytes("MASTER.NEW");
      } catch (const Failure& failure) {
        return failure.message + " (" + failure.file + ")";
      }
    });
    // The destructor of TempDir gives rights back to the top folder only; left closed, this one
    // could not be emptied by a user other than root.
    chmod(testCase.folder, 0777);
    EXPECT_EQ(result, testCase.result) << testCase.name;
  }
}

// Without the option the search is as it always was: the placeholder, and the directory list
// is not even read. With it, the list is read once something is added, and one that cannot be
// read then is a failure like any other input's.
TEST(DescribedExtraFiles, TheDirectoryListIsReadOnlyWhenALineIsToBeDescribed) {
  struct Case {
    const char* name;
    bool describe;
    std::vector<std::string> master;
    std::string failure;
    std::string newFile;
  };
  const std::string placeholder = addedLineOf({"X", "ZIP", std::nullopt});
  // An empty master makes X.ZIP an added file, while the second case has it catalogued already. An
  // empty failure text means that the search is expected to end without one.
  const Case cases[] = {
      {"without the option", false, {}, "", dosLines({placeholder})},
      {"with it, nothing added", true, {"X.ZIP               1"}, "", ""},
      {"with it, a line added", true, {}, "File not found", ""},
  };
  for (const Case& testCase : cases) {
    ProgramInTempDir t;
    // No DIRLIST is written, so an attempt to read the list shows as "File not found", the outcome
    // only the last case expects.
    makeDiskFiles({{"A/X.ZIP", describedZip("Never read")}});
    writeFileBytes("MASTER.DIR", dosLines(testCase.master));
    writeFileBytes("diruinfo.txt", dosLines({listing("X", "ZIP")}));
    prepareSearch(t.p, testCase.describe);
    std::string failure;
    try {
      searchExtraFiles(t.p);
    } catch (const Failure& caught) {
      failure = caught.message;
    }
    // Outside the try block, so that files are closed after a failed search as well.
    closeAll(t.p);
    EXPECT_EQ(failure, testCase.failure) << testCase.name;
    // A new file that was never made and one that is empty both count as "" here.
    EXPECT_EQ(fileExists("MASTER.NEW") ? readFileBytes("MASTER.NEW") : "", testCase.newFile)
        << testCase.name;
  }
}

// ---- Whole updates ---------------------------------------------------------------------------

// The demo library with one more archive, PUZZLE.ZIP in files/games, that has a FILE_ID.DIZ;
// the demo's own archives have none.
std::string addPuzzle(const std::string& folder) {
  std::string bytes = zip({{"PUZZLE.EXE", "MZ program"}, {diz, dizText}});
  writeFileBytes(folder + "/files/games/PUZZLE.ZIP", bytes);
  // The size is measured, not written down, because it depends on how the archive is packed; the
  // expected line has to show the same number.
  return std::to_string(bytes.size());
}

void copyDemo(const std::string& folder) {
  // Works on a copy, since the update writes into the folder. The target exists already, so the
  // contents of demo land directly in it.
  std::filesystem::copy(SOURCE_DIR "/demo", folder, std::filesystem::copy_options::recursive);
}

// PUZZLE.ZIP's added line, as the extra-file search writes it with the defaults.
std::string puzzleLine(const std::string& size, const std::string& date,
                       const std::string& description) {
  // The size is set right in seven columns after the 13 of the name, so it may have at most seven
  // digits. With the blanks and the date that makes 33 characters; dizLine adds 37 for 70, six
  // blanks fill up to 76, and UPL starts at column 77.
  return padRight(padRight("PUZZLE.ZIP", 13) + std::string(7 - size.size(), ' ') + size + " " +
                      "  " + date + "  " + description,
                  76) +
         "UPL";
}

// The demo update's new master directory as kept beside the end-to-end tests, with today's
// date and PUZZLE.ZIP's added line (behind CARDS.ZIP, the listing's order) with the
// description given.
// With the description, the FILE_ID.DIZ's second line stands above the added line.
std::string expectedMaster(const std::string& puzzleSize, const std::string& description) {
  std::string text = readFileBytes(SOURCE_DIR "/tests/e2e/update_expected/MASTER.NEW");
  // The kept file has MM-DD-YY where a run writes the date. Both are eight characters, so the
  // columns behind them do not move.
  for (std::size_t at = text.find("MM-DD-YY"); at != std::string::npos;
       at = text.find("MM-DD-YY", at))
    text.replace(at, 8, todayShort());
  std::size_t cards = text.find("CARDS.ZIP");
  EXPECT_NE(cards, std::string::npos);
  // A line with the placeholder has no text lines above it, so the description given decides this
  // as well.
  std::string textLine = description == "<description unavailable>"
                             ? ""
                             : makeArchiveTextLine("For DOS 3.3 and up.") + "\r\n";
  // The place is just behind the CR LF that ends the line of CARDS.ZIP.
  text.insert(text.find("\r\n", cards) + 2,
              textLine + puzzleLine(puzzleSize, todayShort(), description) + "\r\n");
  return text;
}

struct JobRun {
  // Stays -1 for a run that did not end by exiting, such as one stopped by a signal.
  int status = -1;
  std::string out, err;
};

JobRun runQexupdate(const std::string& folder, const std::vector<std::string>& arguments) {
  std::vector<std::string> words = {QEXUPDATE_BIN};
  words.insert(words.end(), arguments.begin(), arguments.end());
  // Each word is put in single quotes so that blanks in it survive the shell; neither the folder
  // nor an argument may hold a single quote.
  std::string command = "cd '" + folder + "' &&";
  for (const std::string& word : words) command += " '" + word + "'";
  // With no input to read, a program that asked a question would meet the end of its input and not
  // wait for an answer.
  command += " </dev/null >out.txt 2>err.txt";
  JobRun run;
  int status = std::system(command.c_str());
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.out = readFileBytes(folder + "/out.txt");
  run.err = readFileBytes(folder + "/err.txt");
  // The captured output is taken out again, so the folder holds only what the update itself left.
  std::filesystem::remove(folder + "/out.txt");
  std::filesystem::remove(folder + "/err.txt");
  return run;
}

TEST(ArchiveDescriptionEndToEnd, UnattendedUpdateWithAndWithoutDiz) {
  // makeTestProgram, which unsets it for the other tests, is not used here, and the binary
  // inherits this process's environment.
  unsetenv("COMSPEC");
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    bool searched;      // the extra-file search ran
    bool described;     // PUZZLE.ZIP's line has the FILE_ID.DIZ's description
    bool listingOrder;  // memory type 1: the whole file is the one kept beside the tests
  };
  const Case cases[] = {
      {"without --diz every added line has the placeholder, as before",
       {"update", "--extra"},
       true,
       false,
       true},
      {"with --diz the archive's FILE_ID.DIZ describes it",
       {"update", "--extra", "--diz"},
       true,
       true,
       true},
      {"--diz alone, without the search, adds nothing", {"update", "--diz"}, false, false, false},
      {"with index and memory type 2 the same line, in name order",
       {"update", "--diz", "--index", "2", "--memory", "2", "--extra"},
       true,
       true,
       false},
  };
  for (const Case& testCase : cases) {
    TempDir dir;
    copyDemo(dir.path);
    std::string size = addPuzzle(dir.path);
    JobRun run = runQexupdate(dir.path, testCase.arguments);
    EXPECT_EQ(run.status, 0) << testCase.name << ": " << run.err;
    EXPECT_EQ(run.err, "") << testCase.name;
    std::string master = readFileBytes(dir.path + "/MASTER.NEW");
    // Type 1 keeps the listing's order, for which a whole expected file exists. For the others
    // only the line of PUZZLE.ZIP is compared, and an empty string stands for no such line when
    // the search did not run.
    if (testCase.listingOrder) {
      EXPECT_EQ(master,
                expectedMaster(size, testCase.described ? dizLine : "<description unavailable>"))
          << testCase.name;
    } else {
      EXPECT_EQ(lineStarting(master, "PUZZLE.ZIP"),
                testCase.searched
                    ? puzzleLine(size, todayShort(),
                                 testCase.described ? dizLine : "<description unavailable>")
                    : "")
          << testCase.name;
    }
    // Only PUZZLE.ZIP has a FILE_ID.DIZ; the demo's own archives keep the placeholder.
    EXPECT_EQ(
        lineStarting(master, "CARDS.ZIP").find("<description unavailable>") != std::string::npos,
        testCase.searched)
        << testCase.name;
    // The update writes a new file; the master it started from has to be the demo's, byte for
    // byte.
    EXPECT_EQ(readFileBytes(dir.path + "/MASTER.DIR"),
              readFileBytes(SOURCE_DIR "/demo/MASTER.DIR"));
  }
}

TEST(ArchiveDescriptionEndToEnd, TheInteractiveProgramTakesDizOnItsCommandLine) {
  TempDir dir;
  copyDemo(dir.path);
  std::string size = addPuzzle(dir.path);
  unsetenv("COMSPEC");
  PtyOptions options;
  options.directory = dir.path;
  options.arguments = {"--diz"};
  PtySession session = startSession(options);
  // The prompts are matched as the program shows them, "catagory" included. An empty answer is
  // Enter alone, which leaves the default in place, so the result can be compared with the same
  // expected file as the unattended run.
  const std::pair<const char*, const char*> steps[] = {
      {"Enter your selection?", "1"},
      {"Enter the name of the MASTER Directory file", ""},
      {"Enter the name of the list of Directories", ""},
      {"Enter the name of the New file to be created", ""},
      {"What catagory would like the new files", ""},
      {"What is the starting position of the catagory code", ""},
      {"Enter the index type", ""},
      {"Enter memory type", ""},
      {"Hit ENTER to Continue...", ""},
      {"Would you like to search the hard drive for extra files", "y"},
  };
  for (const auto& [prompt, answer] : steps) {
    // Each answer is sent only once its prompt is on the screen; a prompt that does not come ends
    // the test there and shows the screen.
    ASSERT_TRUE(waitForText(session, prompt, 30000)) << prompt << "\n" << dumpScreen(session);
    sendKeys(session, std::string(answer) + "\r");
  }
  // The menu's prompt is back when the update is over, and 4 then ends the program.
  ASSERT_TRUE(waitForRow(session, 15, "Enter your selection?", 30000)) << dumpScreen(session);
  sendKeys(session, "4\r");
  ASSERT_TRUE(waitForExit(session, 30000)) << dumpScreen(session);
  EXPECT_EQ(readFileBytes(dir.path + "/MASTER.NEW"), expectedMaster(size, dizLine));
}

// The option belongs to the program, not to one run: the update's reset of its per-run
// settings keeps it, and a second update describes as the first did.
TEST(ArchiveDescriptionEndToEnd, TheOptionOutlivesTheRunsReset) {
  ProgramInTempDir t;
  copyDemo(t.dir.path);
  std::string size = addPuzzle(t.dir.path);
  t.p.settings.describeAddedFiles = true;
  for (int run = 0; run < 2; ++run) {
    // The nine answers to the prompts that follow the menu, in order: eight times Enter for the
    // defaults, then y for the extra-file search. They are queued before runUpdate starts, as no
    // one types while it runs.
    for (const char* answer : {"", "", "", "", "", "", "", "", "y"}) typeLine(t.p, answer);
    runUpdate(t.p);
    closeAll(t.p);
    EXPECT_TRUE(t.p.settings.describeAddedFiles) << run;
    // This Program runs in-process with the fixed clock, so the date is 12-20-26 and not
    // todayShort as for the separate processes.
    EXPECT_EQ(lineStarting(readFileBytes("MASTER.NEW"), "PUZZLE.ZIP"),
              puzzleLine(size, "12-20-26", dizLine))
        << run;
    // Without this the second run could be checked against the file the first one left, and would
    // not start from the same folder.
    std::filesystem::remove("MASTER.NEW");
    std::filesystem::remove("fnfound.lst");
  }
}

}  // namespace
