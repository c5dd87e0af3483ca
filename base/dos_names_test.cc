#include "base/dos_names.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <optional>

#include "base/failure.h"
#include "tests/support/test_program.h"

namespace {

void makeFiles(const std::vector<std::string>& names) {
  for (const std::string& name : names) writeFileBytes(name, "x\r\n");
}

struct ResolveCase {
  std::string name;
  std::string dosPath;
  std::string expected;  // "" when a failure is expected
  std::string failure;
};

TEST(ResolveDosPath, FindsEachComponentWithoutRegardToCase) {
  TempDir dir;
  mkdir("Sub", 0777);
  mkdir("Sub/Deeper", 0777);
  makeFiles({"master.dir", "MIXED", "Mixed", "Sub/Inner.TXT", "Sub/Deeper/Last.d34"});
  const std::vector<ResolveCase> cases = {
      {"exact name", "master.dir", "master.dir", ""},
      {"upper case finds lower", "MASTER.DIR", "master.dir", ""},
      {"exact wins over a case twin", "Mixed", "Mixed", ""},
      {"the other twin exactly", "MIXED", "MIXED", ""},
      {"no exact twin: first in listing order", "mixed", "MIXED", ""},
      {"backslash separates", "SUB\\INNER.TXT", "Sub/Inner.TXT", ""},
      {"slash separates", "sub/inner.txt", "Sub/Inner.TXT", ""},
      {"both separators mixed", "sub\\deeper/LAST.D34", "Sub/Deeper/Last.d34", ""},
      {"absolute path", dir.path + "\\SUB\\INNER.TXT", dir.path + "/Sub/Inner.TXT", ""},
      {"new file keeps its name as given", "New.File", "New.File", ""},
      {"new file in a found directory", "SUB\\New.txt", "Sub/New.txt", ""},
      {"dot components kept", ".\\sub\\..\\MASTER.DIR", "./Sub/../master.dir", ""},
      {"missing directory", "NODIR\\x.txt", "", "Path not found"},
      {"a file used as a directory", "master.dir\\x.txt", "", "Path not found"},
      {"a drive letter is only a name", "C:\\UTIL\\x", "", "Path not found"},
      {"empty name", "", "", "Bad file name"},
      {"zero byte", std::string("a\0b", 3), "", "Bad file name"},
  };
  for (const ResolveCase& testCase : cases) {
    if (testCase.failure.empty()) {
      EXPECT_EQ(resolveDosPath(testCase.dosPath), testCase.expected) << testCase.name;
    } else {
      try {
        std::string got = resolveDosPath(testCase.dosPath);
        ADD_FAILURE() << testCase.name << ": no failure, got " << got;
      } catch (const Failure& failure) {
        EXPECT_EQ(failure.message, testCase.failure) << testCase.name;
      }
    }
  }
}

struct PatternCase {
  std::string pattern;
  std::string name;
  bool matches;
};

TEST(MatchesDosPattern, QuestionMarksCountPaddedCharacters) {
  const std::vector<PatternCase> cases = {
      // two-character bucket prefixes: seven-character base names
      {"f??tqex.tmp", "FCOTQEX.TMP", true},
      {"f??tqex.tmp", "fcotqex.tmp", true},
      {"f??tqex.tmp", "FA.TQEX.TMP", true},  // the base is what stands before the last dot
      {"f??tqex.tmp", "F  TQEX.TMP", true},
      {"f??tqex.tmp", "F. TQEX.TMP", true},
      {"f??tqex.tmp", "FCTQEX.TMP", false},
      {"f??tqex.tmp", "FCOTQEX.TMX", false},
      // one-character prefixes: six-character base names
      {"f?tqex.tmp", "FCTQEX.TMP", true},
      {"f?tqex.tmp", "F TQEX.TMP", true},
      {"f?tqex.tmp", "F.TQEX.TMP", true},
      {"f?tqex.tmp", "FCOTQEX.TMP", false},
      {"f?tqex.tmp", "FA.TQEX.TMP", false},
      // piece files
      {"*.d34", "B.d34", true},
      {"*.d34", "Z.D34", true},
      {"*.d34", "Z0000026.d34", true},
      {"*.d34", "B.d345", false},
      {"*.d34", "d34", false},
      {"dir?info.txt", "dir2info.txt", true},
      {"dir?info.txt", "DIRUINFO.TXT", true},
      {"dir?info.txt", "dir3info.txt", true},
      {"dir?info.txt", "dirinfo.txt", false},
      {"dir?info.txt", "dir2info.tmp", false},
      // plain names
      {"NULL", "null", true},
      {"NULL", "NULL", true},
      {"NULL", "NULL.TXT", false},
      {"NULL", "NUL", false},
      // the padding a question mark may stand for, and stars
      {"ab?", "AB", true},
      {"ab?.?", "ab", true},
      {"*", "README", true},
      {"*", "README.TXT", false},
      {"*.*", "README", true},
      {"*.*", "a.b.c", true},
      {"a*.txt", "abcdefghij.txt", true},
      {"????????.???", "LONGNAME9.TXT", false},
      {"*.t?t", "x.txt", true},
      // every character of a name is literal: a star or question mark in it is padded and
      // compared like any other character
      {"f?tqex.tmp", "F*TQEX.TMP", true},
      {"f??tqex.tmp", "F**TQEX.TMP", true},
      {"f??tqex.tmp", "F*ATQEX.TMP", true},
      {"f?tqex.tmp", "F**TQEX.TMP", false},
      {"f?tqex.tmp", "F?TQEX.TMP", true},
      {"a.txt", "*.txt", false},
      {"*.txt", "*.txt", true},
  };
  for (const PatternCase& testCase : cases)
    EXPECT_EQ(matchesDosPattern(testCase.pattern, testCase.name), testCase.matches)
        << testCase.pattern << " against " << testCase.name;
}

struct ShortNameCase {
  std::string name;
  bool isShort;
};

TEST(IsShortDosName, AcceptsOnlyNamesTheListingCanShow) {
  const std::vector<ShortNameCase> cases = {
      {"CONSOLE.COM", true},   {"console.com", true},
      {"README", true},        {"A.ZIP", true},
      {"12345678.123", true},  {"Q&A.TXT", true},
      {"-------.---", true},   {"GO-STRT.DAT", true},
      {"\x84T\x82.TXT", true},  // PC character set letters
      {"README.", true},       {"123456789.TXT", false},
      {"LONG.TEXT", false},    {"A.B.C", false},
      {".PROFILE", false},     {".", false},
      {"..", false},           {"", false},
      {"WITH BLK.TXT", false}, {"A,B.TXT", false},
      {"A\"B.TXT", false},     {"A+B", false},
      {"A;B", false},          {"A=B", false},
      {"A[1]", false},         {"A|B", false},
      {"A<B", false},          {"A?B", false},
      {"A*B", false},          {"A:B", false},
      {"A\\B", false},         {"LINE\nTWO", false},
      {"EOF\x1a", false},      {"DEL\x7f", false},
  };
  for (const ShortNameCase& testCase : cases)
    EXPECT_EQ(isShortDosName(testCase.name), testCase.isShort) << testCase.name;
}

// What resolveDosPath gave, for a table: the path, or the failure and the file it names.
std::string resolution(const std::string& dosPath, KnownNames* known = nullptr) {
  try {
    return resolveDosPath(dosPath, known);
  } catch (const Failure& failure) {
    return failure.message + " (" + failure.file + ")";
  }
}

// Only a name that is not there is not found. A folder on the way that may not be searched,
// or one whose names cannot be read while another spelling is looked for, hides what may be
// there: a failure naming the folder, never a missing folder nor a new file's name.
TEST(ResolveDosPath, AFolderThatCannotBeLookedIntoIsAFailure) {
  TempDir dir;
  chmod(dir.path.c_str(), 0777);
  // lib/X is another owner's and closed; unread may be searched but not read; unsearched
  // may be read but not searched.
  for (const char* folder : {"lib", "lib/X", "lib/X/C", "lib/X/C/D2", "unread", "unsearched"})
    mkdir(folder, 0777);
  makeFiles({"lib/X/C/D2/A.ZIP", "unread/Bucket.TMP", "unsearched/file.txt"});
  chmod("lib/X", 0700);
  chmod("unread", 0333);
  chmod("unsearched", 0444);
  const std::vector<ResolveCase> cases = {
      {"below a folder that may not be searched", "lib/X/C/D2", "", "Permission denied (lib/X/C)"},
      {"the same in other letter cases", "LIB\\x\\c\\D2", "", "Permission denied (lib/X/c)"},
      {"a missing folder beside it", "lib/Y/C", "", "Path not found ()"},
      {"an exact name where names may not be read", "unread/Bucket.TMP", "unread/Bucket.TMP", ""},
      {"another spelling where names may not be read", "unread/BUCKET.TMP", "",
       "Permission denied (unread)"},
      {"a new file where names may not be read", "unread/NEW.TMP", "",
       "Permission denied (unread)"},
      {"a name in a folder that may not be searched", "unsearched/FILE.TXT", "",
       "Permission denied (unsearched/FILE.TXT)"},
  };
  for (const ResolveCase& testCase : cases) {
    std::string expected = testCase.failure.empty() ? testCase.expected : testCase.failure;
    EXPECT_EQ(runAsUnprivileged([&] { return resolution(testCase.dosPath); }), expected)
        << testCase.name;
  }
  // A folder read only in part is not remembered: the next look tries again.
  std::string remembered = runAsUnprivileged([] {
    KnownNames known;
    std::string first = resolution("unread/BUCKET.TMP", &known);
    return first + (known.folders.empty() ? ", not remembered" : ", remembered");
  });
  EXPECT_EQ(remembered, "Permission denied (unread), not remembered");
}

// A folder that cannot be opened while another spelling is looked for (no descriptor left)
// is the same failure, not a name that is not there.
TEST(ResolveDosPath, NoDescriptorLeftToReadTheFolderIsAFailure) {
  TempDir dir;
  makeFiles({"BUCKET.TMP"});
  pid_t child = fork();
  if (child == 0) {
    int lowest = dup(0);
    close(lowest);
    struct rlimit limit = {static_cast<rlim_t>(lowest), static_cast<rlim_t>(lowest)};
    setrlimit(RLIMIT_NOFILE, &limit);
    std::string exact = resolution("BUCKET.TMP");
    std::string other = resolution("bucket.tmp");
    _exit(exact == "BUCKET.TMP" && other == "Too many files (.)" ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << "an exact name without a descriptor, and another spelling failing";
}

// What is known of a folder must never hide a file that is there: a name looked up before
// and after a change in the folder resolves the second time as a fresh look would.
TEST(ResolveDosPath, KnownNamesStayTrueAcrossChanges) {
  struct ChangeCase {
    std::string name;
    std::vector<std::string> before;  // files in the folder when it is first read
    std::string first;                // the name looked up first, which reads the folder
    std::function<void(KnownNames&)> change;
    std::string second;  // the name looked up then
    std::string expected;
  };
  const std::vector<ChangeCase> cases = {
      {"a file made and noted",
       {},
       "NEW.TXT",
       [](KnownNames& known) {
         makeFiles({"new.txt"});
         noteMadeName(known, "new.txt");
       },
       "NEW.TXT",
       "new.txt"},
      {"a file made and noted under another spelling of its folder",
       {"lib/a"},
       "lib/NEW.TXT",
       [](KnownNames& known) {
         makeFiles({"lib/New.txt"});
         noteMadeName(known, "./LIB/../lib/New.txt");
       },
       "lib/new.txt",
       "lib/New.txt"},
      {"the name found before deleted, another spelling made",
       {"old.txt"},
       "OLD.TXT",
       [](KnownNames&) {
         unlink("old.txt");
         makeFiles({"Old.TXT"});
       },
       "OLD.TXT",
       "Old.TXT"},
      {"the name found before deleted, nothing made",
       {"old.txt"},
       "OLD.TXT",
       [](KnownNames&) { unlink("old.txt"); },
       "OLD.TXT",
       "OLD.TXT"},
      {"another process made a file, and the names were forgotten",
       {},
       "A.TXT",
       [](KnownNames& known) {
         makeFiles({"a.txt"});
         forgetKnownNames(known);
       },
       "A.TXT",
       "a.txt"},
      {"a file made in another folder leaves this one as it was",
       {"b.txt", "lib/x"},
       "B.TXT",
       [](KnownNames& known) {
         makeFiles({"lib/B.TXT"});
         noteMadeName(known, "lib/B.TXT");
       },
       "B.TXT",
       "b.txt"},
  };
  for (const ChangeCase& testCase : cases) {
    TempDir dir;
    mkdir("lib", 0777);
    makeFiles(testCase.before);
    KnownNames known;
    resolution(testCase.first, &known);
    EXPECT_FALSE(known.folders.empty()) << testCase.name << ": the folder was read";
    testCase.change(known);
    EXPECT_EQ(resolution(testCase.second, &known), testCase.expected) << testCase.name;
  }
}

struct MatchingCase {
  std::string name;
  std::string pattern;
  std::vector<std::string> expected;
};

TEST(MatchingNames, ListsEveryMatchingNameInListingOrder) {
  TempDir dir;
  makeFiles({"C.D34", "b.d34", "Z0000026.d34", "a.d345", "FCOTQEX.TMP", "FA.TQEX.TMP",
             "F  TQEX.TMP", "fctqex.tmp", "F TQEX.TMP", "ab.txt", "AB.TXT", "Ab.txt"});
  mkdir("sub.d34", 0777);
  const std::vector<MatchingCase> cases = {
      {"piece files and a directory", "*.d34", {"b.d34", "C.D34", "sub.d34", "Z0000026.d34"}},
      {"two-character buckets", "f??tqex.tmp", {"F  TQEX.TMP", "FA.TQEX.TMP", "FCOTQEX.TMP"}},
      {"one-character buckets", "f?tqex.tmp", {"F TQEX.TMP", "fctqex.tmp"}},
      {"case twins by their bytes", "ab.txt", {"AB.TXT", "Ab.txt", "ab.txt"}},
      {"nothing", "*.xyz", {}},
  };
  for (const MatchingCase& testCase : cases)
    EXPECT_EQ(matchingNames(dir.path, testCase.pattern), testCase.expected) << testCase.name;
  EXPECT_EQ(matchingNames(".", "b.*"), std::vector<std::string>{"b.d34"});
  try {
    matchingNames(dir.path + "/missing", "*.*");
    ADD_FAILURE() << "a missing directory gave names";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.message, "Path not found");
  }
}

// Names on disk as UTF-8, and the code page 437 bytes of the same names.
const std::string cafeUtf8 = "CAF\xc3\x89.ZIP", cafeDos = "CAF\x90.ZIP";
const std::string naiveUtf8 = "na\xc3\xafve.dir", naiveDos = "na\x8bve.dir";
const std::string fiveUtf8 = "\xc3\x89\xc3\x89\xc3\x89\xc3\x89\xc3\x89.ZIP";
const std::string fiveDos = "\x90\x90\x90\x90\x90.ZIP";
const std::string japaneseUtf8 = "\xe6\x97\xa5\xe6\x9c\xac.TXT";

struct DiskNameCase {
  std::string name;
  std::string diskName;
  std::optional<std::string> dosName;
};

TEST(DosNameOf, TakesUtf8NamesAsTheirCodePage437Bytes) {
  const std::vector<DiskNameCase> cases = {
      {"ASCII byte for byte", "ReadMe.Txt", "ReadMe.Txt"},
      {"ASCII with blanks and signs", "a b,c;d", "a b,c;d"},
      {"an accented capital", cafeUtf8, cafeDos},
      {"an accented small letter", naiveUtf8, naiveDos},
      {"five characters in ten bytes", fiveUtf8, fiveDos},
      {"sharp s and a Greek letter", "STRA\xc3\x9f\xce\xa3", "STRA\xe1\xe4"},
      {"no-break space",
       "A\xc2\xa0"
       "B",
       "A\xff"
       "B"},
      {"a character the code page lacks", japaneseUtf8, std::nullopt},
      {"a euro sign", "PRICE\xe2\x82\xac.TXT", std::nullopt},
      {"a picture of a control byte", "\xe2\x98\xba.TXT", std::nullopt},
      {"the house, byte 127", "\xe2\x8c\x82.TXT", std::nullopt},
      // not UTF-8: raw code page 437, as a library copied byte for byte has it
      {"raw code page 437", "\x84T\x82.TXT", "\x84T\x82.TXT"},
      {"raw capital E acute", cafeDos, cafeDos},
      {"valid UTF-8 and a raw byte", "\xc3\x89\x90.TXT", "\xc3\x89\x90.TXT"},
      {"an overlong form", "\xc0\xaf.TXT", "\xc0\xaf.TXT"},
      {"a surrogate", "\xed\xa0\x80.TXT", "\xed\xa0\x80.TXT"},
  };
  for (const DiskNameCase& testCase : cases) {
    EXPECT_EQ(dosNameOf(testCase.diskName), testCase.dosName) << testCase.name;
    EXPECT_EQ(dosFormOf(testCase.diskName), testCase.dosName.value_or(testCase.diskName))
        << testCase.name;
  }
}

TEST(DiskNameOf, MakesNewNamesAsUtf8AndKeepsAscii) {
  EXPECT_EQ(diskNameOf(cafeDos), cafeUtf8);
  EXPECT_EQ(diskNameOf(fiveDos), fiveUtf8);
  for (int b = 1; b < 128; ++b) {
    std::string name = "A" + std::string(1, static_cast<char>(b)) + ".TXT";
    EXPECT_EQ(diskNameOf(name), name) << "byte " << b;
  }
  // Every byte from 128 up comes back as itself, so a new file is found by its DOS name.
  for (int b = 128; b < 256; ++b) {
    std::string name = "A" + std::string(1, static_cast<char>(b)) + ".TXT";
    EXPECT_EQ(dosNameOf(diskNameOf(name)), name) << "byte " << b;
  }
}

TEST(ResolveDosPath, FindsUtf8NamesByTheirCodePage437Names) {
  TempDir dir;
  mkdir("M\xc3\x9cSIK", 0777);  // MÜSIK
  makeFiles({cafeUtf8, naiveUtf8,
             "M\xc3\x9cSIK/Stra\xc3\x9f"
             "e.txt",
             "RAW\x90.ZIP", "TWIN\x90", "TWIN\xc3\x89"});
  const std::vector<ResolveCase> cases = {
      {"code page 437 finds the UTF-8 file", cafeDos, cafeUtf8, ""},
      {"in another case", "caf\x90.zip", cafeUtf8, ""},
      {"a small letter", "NA\x8bVE.DIR", naiveUtf8, ""},
      // e acute has its capital in the code page: the two are one letter in two cases
      {"an accented letter in another case", "CAF\x82.ZIP", cafeUtf8, ""},
      // a grave has none: it is not A, so this is a new file
      {"an accented letter without a capital", "CAF\x85.ZIP", "CAF\xc3\xa0.ZIP", ""},
      {"a directory and a file",
       "m\x9asik\\STRA\xe1"
       "E.TXT",
       "M\xc3\x9cSIK/Stra\xc3\x9f"
       "e.txt",
       ""},
      {"the UTF-8 name itself", cafeUtf8, cafeUtf8, ""},
      {"a raw name exactly", "RAW\x90.ZIP", "RAW\x90.ZIP", ""},
      {"a raw name in another case", "raw\x90.zip", "RAW\x90.ZIP", ""},
      {"raw and UTF-8 twins: the exact bytes win", "TWIN\x90", "TWIN\x90", ""},
      {"twins in another case: the first in listing order", "twin\x90", "TWIN\x90", ""},
      {"a new file gets its UTF-8 name", "NEU\x81.TXT", "NEU\xc3\xbc.TXT", ""},
      {"a new file in a UTF-8 directory", "M\x9aSIK\\NEU\x81.TXT", "M\xc3\x9cSIK/NEU\xc3\xbc.TXT",
       ""},
      {"a new ASCII file as given", "New.File", "New.File", ""},
      {"a missing directory", "M\x9aSIX\\x", "", "Path not found"},
  };
  for (const ResolveCase& testCase : cases) {
    for (bool withKnownNames : {false, true}) {
      KnownNames known;
      std::string where = testCase.name + (withKnownNames ? " (known names)" : "");
      if (testCase.failure.empty()) {
        EXPECT_EQ(resolveDosPath(testCase.dosPath, withKnownNames ? &known : nullptr),
                  testCase.expected)
            << where;
      } else {
        try {
          std::string got = resolveDosPath(testCase.dosPath, withKnownNames ? &known : nullptr);
          ADD_FAILURE() << where << ": no failure, got " << got;
        } catch (const Failure& failure) {
          EXPECT_EQ(failure.message, testCase.failure) << where;
        }
      }
    }
  }
  // A file made under its UTF-8 name is known by its DOS name at once.
  KnownNames known;
  std::string made = resolveDosPath("NEW\x90.TXT", &known);
  writeFileBytes(made, "x");
  noteMadeName(known, made);
  EXPECT_EQ(resolveDosPath("new\x90.txt", &known), "NEW\xc3\x89.TXT");
}

TEST(MatchingNames, MatchesUtf8NamesByTheirCodePage437Form) {
  TempDir dir;
  makeFiles({cafeUtf8, "CAFE.ZIP", "RAW\x90.ZIP", fiveUtf8, japaneseUtf8, "\xc3\xbc.TXT",
             "\xc3\x89.TXT", "Z.TXT", "README"});
  const std::vector<MatchingCase> cases = {
      {"a question mark is one character", "caf?.zip", {"CAFE.ZIP", cafeUtf8}},
      {"a pattern in code page 437", "\x90*.zip", {fiveUtf8}},
      {"raw and UTF-8 names alike", "???\x90.zip", {cafeUtf8, "RAW\x90.ZIP"}},
      {"listing order is upper-cased code page 437 order: E acute (144) before u umlaut "
       "(129, upper-cased 154)",
       "*.txt",
       {"Z.TXT", "\xc3\x89.TXT", "\xc3\xbc.TXT", japaneseUtf8}},
      {"ASCII as before", "read*", {"README"}},
  };
  for (const MatchingCase& testCase : cases)
    EXPECT_EQ(matchingNames(dir.path, testCase.pattern), testCase.expected) << testCase.name;
}

}  // namespace
