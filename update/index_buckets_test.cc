/*
 * Pins the split of a listing into bucket files in two stages. The first tests check the steps a
 * record goes through one at a time: columns to name and size, name to 13-character key, key to
 * bucket file name. The later ones run whole builds on small listings and compare the buckets byte
 * for byte, along with what the build deletes, shows on the screen and closes. A build takes the
 * listing name and the index type from the settings, so a test that indexes records sets both
 * before the call.
 */
#include "update/index_buckets.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "base/failure.h"
#include "shell/files.h"
#include "tests/support/test_program.h"
#include "update/listing_line.h"

namespace {

// A directory-entry line: base in columns 1 to 8, extension in 10 to 12, the size ending
// in column 21, then date and time.
std::string entryLine(const std::string& base, const std::string& extension,
                      const std::string& size) {
  // The base may have at most 8 characters, the extension 3 and the size 9. The subtractions are
  // unsigned, so a longer part would wrap to a huge count and std::string would throw.
  std::string line = base + std::string(8 - base.size(), ' ') + " " + extension +
                     std::string(3 - extension.size(), ' ');
  return line + std::string(9 - size.size(), ' ') + size + "   3-17-87  12:00p";
}

// An empty text still gives a line of its own, so crlf("") is an empty line while "" is an empty
// file.
std::string crlf(const std::string& text) {
  return text + "\r\n";
}

// Later cases build their input with entryLine, so its columns are first held against a line
// spelled out by hand: 845 gets six blanks before it and ends in column 21.
TEST(IndexBucketsTest, EntryLineHelperHasTheListingLayout) {
  EXPECT_EQ(entryLine("CONSOLE", "COM", "845"), "CONSOLE  COM      845   3-17-87  12:00p");
}

TEST(IndexBucketsTest, NameAndSizeComeFromTheirColumns) {
  struct Case {
    std::string name, line, entryName, sizeText, key;
  };
  const Case cases[] = {
      {"name with extension", entryLine("CONSOLE", "COM", "845"), "CONSOLE.COM", "    845 ",
       "CONSOLE.COM  "},
      {"no extension", entryLine("README", "", "234"), "README.", "    234 ", "README.      "},
      {"one-character base", entryLine("A", "ZIP", "1234"), "A.ZIP", "   1234 ", "A.ZIP        "},
      {"full 8.3 name", entryLine("LONGNAME", "TXT", "1234567"), "LONGNAME.TXT", "1234567 ",
       "LONGNAME.TXT "},
      {"subdirectory", "GAMES        <DIR>     3-17-87  12:00p", "GAMES.", "DIR>    ",
       "GAMES.       "},
      {"column 13 is not part of the name", "LONGNAME TXTX  100", "LONGNAME.TXT", " 100",
       "LONGNAME.TXT "},
      {"short line", "ABC", "ABC.", "", "ABC.         "},
      {"fourteen characters", "ABCDEFGH IJK 9", "ABCDEFGH.IJK", "", "ABCDEFGH.IJK "},
      {"fifteen characters", "ABCDEFGH IJK 98", "ABCDEFGH.IJK", "8", "ABCDEFGH.IJK "},
      {"empty line", "", ".", "", ".            "},
  };
  for (const Case& testCase : cases) {
    EXPECT_EQ(listingEntryName(testCase.line), testCase.entryName) << testCase.name;
    EXPECT_EQ(listingSizeText(testCase.line), testCase.sizeText) << testCase.name;
    EXPECT_EQ(nameKey(listingEntryName(testCase.line)), testCase.key) << testCase.name;
  }
}

TEST(IndexBucketsTest, NameKeyIsAlwaysThirteenCharacters) {
  // nameKey adds 14 blanks before it cuts, so even an empty name is long enough for 13 characters,
  // and a 16-character name loses its last three. Leading and inner blanks stay.
  EXPECT_EQ(nameKey(""), std::string(13, ' '));
  EXPECT_EQ(nameKey("ABCDEFGH.ZIP"), "ABCDEFGH.ZIP ");
  EXPECT_EQ(nameKey("ABCDEFGHIJKLMNOP"), "ABCDEFGHIJKLM");
  EXPECT_EQ(nameKey("  A B"), "  A B        ");
}

TEST(IndexBucketsTest, BucketNameTakesThePrefixOfTheKey) {
  struct Case {
    std::string name;
    float indexType;
    std::string key, bucket;
  };
  // The type is rounded half to even, so 1.4 takes one character of the key and 1.5 takes two. The
  // prefix may include the point, as "A." does for A.ZIP, or blanks. A key shorter than the prefix
  // gives what it has, and both kinds of slash become "_" so that the name stays a plain file
  // name.
  const Case cases[] = {
      {"type 1", 1, "CONSOLE.COM  ", "FCTQEX.TMP"},
      {"type 1.4 rounds to 1", 1.4f, "CONSOLE.COM  ", "FCTQEX.TMP"},
      {"type 1.5 rounds to 2", 1.5f, "CONSOLE.COM  ", "FCOTQEX.TMP"},
      {"type 2", 2, "CONSOLE.COM  ", "FCOTQEX.TMP"},
      {"second dot", 2, "A.ZIP        ", "FA.TQEX.TMP"},
      {"blank key, type 1", 1, std::string(13, ' '), "F TQEX.TMP"},
      {"blank key, type 2", 2, std::string(13, ' '), "F  TQEX.TMP"},
      {"inner blank", 2, "A B          ", "FA TQEX.TMP"},
      {"letter case kept", 2, "readme.      ", "FreTQEX.TMP"},
      {"empty key of an empty line", 2, "", "FTQEX.TMP"},
      {"one-character key", 2, "=", "F=TQEX.TMP"},
      {"slashes", 2, "//////////   ", "F__TQEX.TMP"},
      {"backslash", 2, "\\X           ", "F_XTQEX.TMP"},
  };
  for (const Case& testCase : cases) {
    Program p = makeTestProgram();
    p.settings.indexType = testCase.indexType;
    EXPECT_EQ(bucketFileName(p, testCase.key), testCase.bucket) << testCase.name;
  }
}

// The files of the current directory whose names end so, with their contents. Bucket
// names may hold blanks, so they are read from the directory itself.
std::map<std::string, std::string> filesEndingIn(const std::string& ending) {
  // directory_iterator gives no fixed order; the map sorts by name, so the comparisons do not
  // depend on it.
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(".")) {
    std::string name = entry.path().filename().string();
    // The length is tested first because the unsigned difference would wrap for a shorter name and
    // compare would throw. Letters are compared with case.
    if (name.size() >= ending.size() &&
        name.compare(name.size() - ending.size(), ending.size(), ending) == 0)
      files[name] = readFileBytes(name);
  }
  return files;
}

TEST(IndexBucketsTest, BuildFromTheDiskListing) {
  // CONSOLE.COM stands here twice with different sizes: the build keeps both records, in listing
  // order. "ABC" is too short to hold a size, so its record ends right after the comma.
  const std::string listing =
      crlf(entryLine("CONSOLE", "COM", "845")) + crlf(entryLine("CONFIG", "SYS", "97")) +
      crlf(entryLine("README", "", "234")) + crlf(entryLine("A", "ZIP", "1234")) +
      crlf(entryLine("CONSOLE", "COM", "47845")) + crlf("ABC");
  const std::string command = crlf("CONSOLE.COM  ,    845 ");
  const std::string config = crlf("CONFIG.SYS   ,     97 ");
  const std::string command2 = crlf("CONSOLE.COM  ,  47845 ");
  const std::string readme = crlf("README.      ,    234 ");
  const std::string aZip = crlf("A.ZIP        ,   1234 ");
  const std::string abc = crlf("ABC.         ,");
  struct Case {
    std::string name;
    float indexType;
    std::map<std::string, std::string> buckets;
  };
  // With one character, A.ZIP and ABC share the bucket FA; with two they part into "FA." and
  // "FAB". CONSOLE and CONFIG share their first two letters and stay together under every type.
  const Case cases[] = {
      {"type 1.4",
       1.4f,
       {{"FCTQEX.TMP", command + config + command2},
        {"FRTQEX.TMP", readme},
        {"FATQEX.TMP", aZip + abc}}},
      {"type 1.5",
       1.5f,
       {{"FCOTQEX.TMP", command + config + command2},
        {"FRETQEX.TMP", readme},
        {"FA.TQEX.TMP", aZip},
        {"FABTQEX.TMP", abc}}},
      {"type 2",
       2,
       {{"FCOTQEX.TMP", command + config + command2},
        {"FRETQEX.TMP", readme},
        {"FA.TQEX.TMP", aZip},
        {"FABTQEX.TMP", abc}}},
  };
  for (const Case& testCase : cases) {
    ProgramInTempDir t;
    writeFileBytes("diruinfo.txt", listing);
    // Buckets of an earlier build, of both name lengths, go first.
    writeFileBytes("FXTQEX.TMP", crlf("X.OLD        ,      1 "));
    writeFileBytes("fxytqex.tmp", crlf("XY.OLD       ,      1 "));
    writeFileBytes("tmpidx.tmp", "old");
    t.p.settings.listingFileName = "diruinfo.txt";
    t.p.settings.indexType = testCase.indexType;
    buildIndexBuckets(t.p);
    EXPECT_EQ(filesEndingIn("TQEX.TMP"), testCase.buckets) << testCase.name;
    // This name does not end in the bucket suffix, so the map above cannot show whether it was
    // deleted.
    EXPECT_FALSE(fileExists("tmpidx.tmp")) << testCase.name;
    EXPECT_EQ(readFileBytes("diruinfo.txt"), listing) << testCase.name;
  }
}

TEST(IndexBucketsTest, BuildFromTheNameListKeepsNamesAsRead) {
  ProgramInTempDir t;
  // A field ends at a comma as well as at the line end, so "A.ZIP,B.ZIP" gives two records in two
  // buckets. The empty line is a name too, padded to 13 blanks.
  writeFileBytes("dir3info.txt", crlf("CONSOLE.COM  ") + crlf("") + crlf("A.ZIP,B.ZIP") +
                                     crlf("=============") + crlf("//////////   ") +
                                     crlf("README.COM   "));
  t.p.settings.listingFileName = "dir3info.txt";
  t.p.settings.indexType = 2;
  buildIndexBuckets(t.p);
  // Records from the name list have no comma and no size. The slashes are replaced in the bucket's
  // file name but stay in the record itself.
  const std::map<std::string, std::string> expected = {
      {"FCOTQEX.TMP", crlf("CONSOLE.COM  ")}, {"F  TQEX.TMP", crlf(std::string(13, ' '))},
      {"FA.TQEX.TMP", crlf("A.ZIP        ")}, {"FB.TQEX.TMP", crlf("B.ZIP        ")},
      {"F==TQEX.TMP", crlf("=============")}, {"F__TQEX.TMP", crlf("//////////   ")},
      {"FRETQEX.TMP", crlf("README.COM   ")},
  };
  EXPECT_EQ(filesEndingIn("TQEX.TMP"), expected);
}

TEST(IndexBucketsTest, EmptyListingOnlyDeletesOldBuckets) {
  ProgramInTempDir t;
  // With nothing to read the loop body never runs, so no bucket is named and the index type need
  // not be set; the deletions come before the listing is opened.
  writeFileBytes("diruinfo.txt", "");
  writeFileBytes("FCOTQEX.TMP", crlf("CONSOLE.COM  ,    845 "));
  writeFileBytes("F TQEX.TMP", crlf(std::string(13, ' ')));
  writeFileBytes("MASTER.DIR", "kept\r\n");
  t.p.settings.listingFileName = "diruinfo.txt";
  buildIndexBuckets(t.p);
  EXPECT_TRUE(filesEndingIn("TQEX.TMP").empty());
  EXPECT_EQ(readFileBytes("MASTER.DIR"), "kept\r\n");
}

TEST(IndexBucketsTest, ShowsEachBucketOnRow15AndClosesEverything) {
  ProgramInTempDir t;
  writeFileBytes("diruinfo.txt",
                 crlf(entryLine("ZOO", "ZIP", "12")) + crlf(entryLine("CONSOLE", "COM", "845")));
  writeFileBytes("other.txt", "");
  // A channel the build does not use itself: it has to be closed as well, because the build ends
  // with closeAll.
  openFile(t.p, "other.txt", FileMode::appending, 3);
  t.p.settings.listingFileName = "diruinfo.txt";
  t.p.settings.indexType = 2;
  buildIndexBuckets(t.p);
  EXPECT_EQ(screenRowTrimmed(t.p, 15), "( Creating Index file called: FCOTQEX.TMP )");
  const Cell& caption = cellAt(t.p.screen, 15, 1);
  // The caption fills columns 1 to 30, the 11-character bucket name 31 to 41, and the closing
  // bracket stands in 43 after a blank.
  const Cell& bucket = cellAt(t.p.screen, 15, 31);
  const Cell& closing = cellAt(t.p.screen, 15, 43);
  EXPECT_EQ(caption.fg, 13);
  EXPECT_EQ(caption.bg, 0);
  EXPECT_EQ(bucket.fg, 0);
  // A background keeps only the low three bits of the colour, so 13 shows as 5.
  EXPECT_EQ(bucket.bg, 13 & 7);
  EXPECT_EQ(closing.fg, 13);
  EXPECT_EQ(closing.bg, 0);
  EXPECT_EQ(t.p.screen.row, 16);
  for (int channel = 1; channel <= channelCount; ++channel)
    EXPECT_EQ(t.p.channels[channel].mode, FileMode::closed) << "channel " << channel;
}

TEST(IndexBucketsTest, MissingListingIsAFailure) {
  ProgramInTempDir t;
  t.p.settings.listingFileName = "diruinfo.txt";
  try {
    buildIndexBuckets(t.p);
    ADD_FAILURE() << "no failure";
  } catch (const Failure& failure) {
    // The step is set before the first deletion and stays in place when the failure leaves the
    // build, so it still tells what was going on.
    EXPECT_EQ(failure.message, "File not found");
    EXPECT_EQ(t.p.step, "while building the index files");
  }
}

}  // namespace
