/*
 * Checks the column arithmetic of master directory lines: reading the fields, testing for a
 * description line, padding sizes, shortening dates and building the three kinds of written line.
 * Most tests walk a table of cases whose name is streamed into the failure message, and since
 * EXPECT does not stop a test, one bad row does not hide the others. The tables cluster around the
 * lengths where a cut or a rounding changes the result. Expected lines are spelled out or put
 * together from their parts with substr, so its 0-based offset 21 stands for column 22.
 */
#include "base/master_record.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string blanks(std::size_t count) {
  return std::string(count, ' ');
}

// A line of the given length whose every column shows its own position (mod 10).
std::string rulerLine(std::size_t length) {
  std::string line;
  // Column 1 shows 1, column 10 shows 0 and column 22 shows 2, so a tail taken one column off
  // differs in its first character.
  for (std::size_t column = 1; column <= length; ++column) line += char('0' + column % 10);
  return line;
}

const std::string entryLine =
    "EDITOR3.ZIP       409  01-12-90  Small text editor with macros              UPL";
// A second copy of the text, because the one in master_record.cc has internal linkage; a change of
// wording must be made in both.
const std::string markerText =
    "  /***** was not found on the hard drive. ***********************************";

TEST(MasterRecordTest, ViewsTakeTheirColumns) {
  struct Case {
    std::string name, line, nameField, sizeField, tail;
  };
  // A line may end inside or before a field. The view then returns what is there, or an empty
  // string once its first column lies past the end, where substr alone could throw.
  const Case cases[] = {
      {"entry line", entryLine, "EDITOR3.ZIP  ", "     409",
       "  01-12-90  Small text editor with macros              UPL"},
      {"empty line", "", "", "", ""},
      {"bare short name", "A.ZIP", "A.ZIP", "", ""},
      {"thirteen characters", "ABCDEFGH.ZIP ", "ABCDEFGH.ZIP ", "", ""},
      {"sixteen characters", "ABCDEFGH.ZIP    12", "ABCDEFGH.ZIP ", "   12", ""},
      {"exactly 21 characters", "ABCDEFGH.ZIP      123", "ABCDEFGH.ZIP ", "     123", ""},
      {"22 characters", "ABCDEFGH.ZIP      123x", "ABCDEFGH.ZIP ", "     123", "x"},
  };
  for (const Case& testCase : cases) {
    MasterRecord record{testCase.line};
    EXPECT_EQ(nameField(record), testCase.nameField) << testCase.name;
    EXPECT_EQ(sizeField(record), testCase.sizeField) << testCase.name;
    EXPECT_EQ(tail(record), testCase.tail) << testCase.name;
  }
}

TEST(MasterRecordTest, DescriptionLinesEndInAPoint) {
  struct Case {
    std::string name, text;
    bool description;
  };
  // Only the very last character counts and nothing is trimmed, so a blank after the point makes
  // the answer false.
  const Case cases[] = {
      {"point alone", ".", true},
      {"three points", "  and more...", true},
      {"sentence", "  Plays a fine game of chess.", true},
      {"blank after the point", "Ends in a point. ", false},
      {"empty line", "", false},
      {"heading of equals signs", "==========================", false},
      {"entry line", entryLine, false},
      {"point inside", "A.ZIP", false},
  };
  for (const Case& testCase : cases)
    EXPECT_EQ(isDescriptionLine(testCase.text), testCase.description) << testCase.name;
}

TEST(MasterRecordTest, PadSizeRightAlignsInEight) {
  struct Case {
    std::string name, sizeText, padded;
  };
  // Nine blanks go in front and the last eight characters are kept, so an empty size still fills
  // its field. A blank at the end of the text counts as a character and is not moved.
  const Case cases[] = {
      {"empty", "", blanks(8)},
      {"one digit", "7", blanks(7) + "7"},
      {"three digits", "482", blanks(5) + "482"},
      {"eight characters kept", "    845 ", "    845 "},
      {"eight digits", "12345678", "12345678"},
      {"nine digits keep the last eight", "123456789", "23456789"},
  };
  for (const Case& testCase : cases)
    EXPECT_EQ(padSize(testCase.sizeText), testCase.padded) << testCase.name;
}

TEST(MasterRecordTest, ShortDateDropsTheCentury) {
  // The first six characters, "05-17-", are joined to the last two, "91".
  EXPECT_EQ(shortDate("05-17-1991"), "05-17-91");
  EXPECT_EQ(shortDate("12-20-2026"), "12-20-26");
}

TEST(MasterRecordTest, RebuildKeepsTheTailUpTo211Characters) {
  const std::string key = "EDITOR3.ZIP  ";
  const std::string size = "     482";
  const std::string longLine = rulerLine(300);
  struct Case {
    std::string name, oldLine, rebuilt;
  };
  // The old line gives only its columns from 22 on; key and size always come from the arguments.
  // At 21 characters or fewer nothing is left to copy, at 22 just the ruler's "2", and at 300 the
  // copy stops after column 211.
  const Case cases[] = {
      {"example entry", entryLine,
       "EDITOR3.ZIP       482  01-12-90  Small text editor with macros              UPL"},
      {"300 characters", longLine, key + size + longLine.substr(21, 190)},
      {"211 characters", longLine.substr(0, 211), key + size + longLine.substr(21, 190)},
      {"21 characters", longLine.substr(0, 21), key + size},
      {"15 characters", longLine.substr(0, 15), key + size},
      {"22 characters", longLine.substr(0, 22), key + size + "2"},
  };
  for (const Case& testCase : cases) {
    std::string rebuilt = rebuildEntryLine(key, size, testCase.oldLine);
    EXPECT_EQ(rebuilt, testCase.rebuilt) << testCase.name;
    // 13 for the key, 8 for the size and 190 of tail make 211.
    EXPECT_LE(rebuilt.size(), 211u) << testCase.name;
  }
}

TEST(MasterRecordTest, MarkerLineIsCutAfterTheCategoryColumnPlusTwo) {
  const std::string key = "GONE.ZIP     ";
  const std::string size = "    1234";
  const std::string whole = key + size + "  07-04-90" + markerText;
  // 13 + 8 + 10 + 77 characters. The cases below depend on this length: column 106 allows 106 + 2
  // = 108 and cuts nothing, column 105 allows 107. ASSERT ends the test here if the parts no
  // longer add up.
  ASSERT_EQ(whole.size(), 108u);
  struct Case {
    std::string name;
    float column;
    std::string line;
  };
  // The 2 is added before rounding, and a half goes to the even neighbour: 20.5 gives 22.5 and so
  // 22, while 21.5 gives 23.5 and so 24. A short marker is not padded.
  const Case cases[] = {
      {"column 77", 77,
       "GONE.ZIP         1234  07-04-90  /***** was not found on the hard drive. ******"},
      {"column 150 keeps all", 150, whole},
      {"column 200 keeps all", 200, whole},
      {"column 106 keeps all", 106, whole},
      {"column 105 drops one", 105, whole.substr(0, 107)},
      {"column 20", 20, whole.substr(0, 22)},
      {"column 20.5 rounds 22.5 to 22", 20.5f, whole.substr(0, 22)},
      {"column 21.5 rounds 23.5 to 24", 21.5f, whole.substr(0, 24)},
  };
  for (const Case& testCase : cases)
    EXPECT_EQ(makeMarkerLine(key, size, "07-04-90", testCase.column), testCase.line)
        << testCase.name;
  // An empty line's marker begins directly with its size field.
  EXPECT_EQ(makeMarkerLine("", size, "07-04-90", 77),
            (size + "  07-04-90" + markerText).substr(0, 79));
}

TEST(MasterRecordTest, AddedLinePutsTheCodeAtTheCategoryColumn) {
  const std::string key = "GAMES4.ZIP   ";
  const std::string size = "    112 ";
  const std::string front = key + size + "  05-17-91  <description unavailable>";
  // Column 59 needs 58 characters before the code, exactly this length; lower columns cut the
  // front and higher ones pad it with blanks.
  ASSERT_EQ(front.size(), 58u);
  struct Case {
    std::string name;
    float column;
    std::string code, line;
  };
  // The front is resized to the column less 1, rounded half to even, so 20.5 and 21.5 (19.5 and
  // 20.5) both give 20 characters. The code is added after the cut and stays whole even when the
  // date or size is lost. An empty code leaves the padding blanks in place.
  const Case cases[] = {
      {"column 77", 77, "UPL",
       "GAMES4.ZIP       112   05-17-91  <description unavailable>                  UPL"},
      {"column 120", 120, "UPL", front + blanks(119 - 58) + "UPL"},
      {"column 200", 200, "GAM", front + blanks(199 - 58) + "GAM"},
      {"column 59 leaves no blank", 59, "UPL", front + "UPL"},
      {"column 40 cuts the description", 40, "UPL", front.substr(0, 39) + "UPL"},
      {"column 31 cuts the date", 31, "UPL", key + size + "  05-17-9" + "UPL"},
      {"column 20 cuts the size", 20, "UPL", key + "    11" + "UPL"},
      {"column 20.5 rounds 19.5 to 20", 20.5f, "UPL", key + "    112" + "UPL"},
      {"column 21.5 rounds 20.5 to 20", 21.5f, "UPL", key + "    112" + "UPL"},
      {"empty code", 77, "", front + blanks(76 - 58)},
  };
  for (const Case& testCase : cases)
    EXPECT_EQ(makeAddedLine(key, size, "05-17-91", testCase.column, testCase.code), testCase.line)
        << testCase.name;
}

}  // namespace
