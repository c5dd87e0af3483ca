#include "base/dos_names.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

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

}  // namespace
