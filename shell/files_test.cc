#include "shell/files.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "base/errno_messages.h"
#include "base/failure.h"
#include "shell/command.h"
#include "shell/console.h"
#include "shell/printer.h"
#include "tests/support/test_program.h"

namespace {

const std::string ctrlZ = "\x1a";

std::string failureOf(Program& p, void (*action)(Program&)) {
  try {
    action(p);
  } catch (const Failure& failure) {
    return failure.message;
  }
  return "(no failure)";
}

// Reads fields (or lines) until atEnd; the data must then be past its end for both readers.
std::vector<std::string> readAll(Program& p, bool lines) {
  std::vector<std::string> values;
  while (!atEnd(p, 1) && values.size() < 100000)
    values.push_back(lines ? readLine(p, 1) : readField(p, 1));
  return values;
}

struct ReadCase {
  std::string name;
  std::string bytes;
  std::vector<std::string> values;
};

void expectReads(const ReadCase& testCase, bool lines) {
  ProgramInTempDir t;
  writeFileBytes("IN.TXT", testCase.bytes);
  openFile(t.p, "IN.TXT", FileMode::reading, 1);
  EXPECT_EQ(readAll(t.p, lines), testCase.values) << testCase.name;
  EXPECT_EQ(failureOf(t.p, [](Program& q) { readField(q, 1); }), "Input past end of file")
      << testCase.name;
  EXPECT_EQ(failureOf(t.p, [](Program& q) { readLine(q, 1); }), "Input past end of file")
      << testCase.name;
  closeAll(t.p);
}

TEST(ReadField, SplitsValuesAsTheListingsAndBucketsNeed) {
  const ReadCase cases[] = {
      {"two words among blanks", "   two    words  \r\nnext\r\n", {"two    words", "next"}},
      {"number with a comma", "12,345\r\n", {"12", "345"}},
      {"empty line", "\r\nabc\r\n", {"", "abc"}},
      {"comma at line end", "a,\r\nb\r\n", {"a", "", "b"}},
      {"quoted with comma, CR and LF", "\"a,b\r\nc\"  ,next\r\n", {"a,b\r\nc", "next"}},
      {"quoted then line end", "\"x\"\r\ny\r\n", {"x", "y"}},
      {"quoted keeps its blanks", "  \" a \"\r\n", {" a "}},
      {"quoted followed by text", "\"ab\"cd\r\n", {"ab", "cd"}},
      {"quoted without its end", "\"ab\r\ncd", {"ab\r\ncd"}},
      {"quotes inside a value", "ab\"c\"d\r\n", {"ab\"c\"d"}},
      {"LF CR is two line ends", "x\r\nab\n\rcd\r\n", {"x", "ab", "", "cd"}},
      {"lines ending in LF only", "one\ntwo\nthree\n", {"one", "two", "three"}},
      {"every kind of line end", "a,b\nc\r\nd\re\n", {"a", "b", "c", "d", "e"}},
      {"LF line ends after a quoted value", "\"x\"\ny\n", {"x", "y"}},
      {"a lone CR first, then LF", "a\rb\nc\r\n", {"a", "b", "c"}},
      {"CR LF first, then lines added with LF",
       "A.ZIP,1\r\nB.ZIP,2\nC.ZIP,3\nD.ZIP,4\n",
       {"A.ZIP", "1", "B.ZIP", "2", "C.ZIP", "3", "D.ZIP", "4"}},
      {"LF first, then CR LF", "a\nb\r\nc\r\n", {"a", "b", "c"}},
      {"LF line ends, Ctrl-Z ends the data", "a\nb\n" + ctrlZ + "c\n", {"a", "b"}},
      {"lone CR ends a value", "ab\rcd\r\n", {"ab", "cd"}},
      {"zero bytes", std::string("a\0b\r\n\"c\0d\"\r\n", 12), {"ab", "cd"}},
      {"Ctrl-Z after a line", "a\r\n" + ctrlZ + "b\r\n", {"a"}},
      {"Ctrl-Z inside a value", "ab" + ctrlZ + "cd\r\n", {"ab"}},
      {"Ctrl-Z inside quotes", "\"ab" + ctrlZ + "cd\"\r\n", {"ab"}},
      {"leading tabs go, trailing tabs stay", " \t x \t \r\n", {"x \t"}},
      {"last line without line end", "abc", {"abc"}},
      {"empty file", "", {}},
  };
  for (const auto& testCase : cases) expectReads(testCase, false);
}

struct LastLineCase {
  std::string name;
  std::string withoutEnd;  // the file as an editor may leave it
  std::string withEnd;     // the same with its last line end
  std::vector<std::string> fields;
};

TEST(ReadField, ALastLineWithoutItsLineEndReadsAsWithIt) {
  const LastLineCase cases[] = {
      {"a line of blanks", "a\r\n   ", "a\r\n   \r\n", {"a", ""}},
      {"one blank", "a\r\n ", "a\r\n \r\n", {"a", ""}},
      {"blanks alone", "   ", "   \r\n", {""}},
      {"blanks after a comma", "a,   ", "a,   \r\n", {"a", ""}},
      {"blanks after a quoted value", "\"q\"\r\n  ", "\"q\"\r\n  \r\n", {"q", ""}},
      {"blanks and a tab", "a\r\n \t ", "a\r\n \t \r\n", {"a", ""}},
      {"blanks before a Ctrl-Z", "a\r\n  " + ctrlZ, "a\r\n  \r\n" + ctrlZ, {"a", ""}},
      {"LF line ends", "a\n   ", "a\n   \n", {"a", ""}},
      {"LF line ends, after a comma", "a,b\n c, ", "a,b\n c, \n", {"a", "b", "c", ""}},
      {"a value", "a\r\n  b  ", "a\r\n  b  \r\n", {"a", "b"}},
  };
  auto linesOf = [](const std::string& bytes) {
    ProgramInTempDir t;
    writeFileBytes("IN.TXT", bytes);
    openFile(t.p, "IN.TXT", FileMode::reading, 1);
    std::vector<std::string> lines = readAll(t.p, true);
    closeAll(t.p);
    return lines;
  };
  for (const LastLineCase& testCase : cases) {
    expectReads({testCase.name, testCase.withoutEnd, testCase.fields}, false);
    expectReads({testCase.name + ", with its line end", testCase.withEnd, testCase.fields}, false);
    EXPECT_EQ(linesOf(testCase.withoutEnd), linesOf(testCase.withEnd)) << testCase.name;
  }
}

TEST(ReadLine, TakesTheLineAsItIs) {
  const ReadCase cases[] = {
      {"blanks and commas kept", "  a, b  \r\nnext\r\n", {"  a, b  ", "next"}},
      {"LF CR is two line ends", "x\r\nab\n\rcd\r\n", {"x", "ab", "", "cd"}},
      {"CR LF first, then lines added with LF", "a\r\nb\nc\n", {"a", "b", "c"}},
      {"lines ending in LF only", "one\ntwo\n", {"one", "two"}},
      {"LF first, then CR LF and a lone CR", "a\nb\r\nc\rd\n", {"a", "b", "c", "d"}},
      {"CR only", "a\rb\r", {"a", "b"}},
      {"a line of blanks between LF ends", "a\n  \nb", {"a", "  ", "b"}},
      {"LF line ends, Ctrl-Z ends the data", "a\nb\n" + ctrlZ + "c\n", {"a", "b"}},
      {"lone CR ends the line", "ab\rcd\r\n", {"ab", "cd"}},
      {"quotes are ordinary", "\"a,b\"\r\n", {"\"a,b\""}},
      {"zero bytes", std::string("a\0b\r\n", 5), {"ab"}},
      {"Ctrl-Z after a line", "a\r\n" + ctrlZ + "b\r\n", {"a"}},
      {"empty lines", "\r\n\r\n", {"", ""}},
      {"empty file", "", {}},
  };
  for (const auto& testCase : cases) expectReads(testCase, true);
}

TEST(ReadLine, ContinuesWhereAFieldEnded) {
  ProgramInTempDir t;
  writeFileBytes("IN.TXT", "12, rest of, it \r\nnext\r\n");
  openFile(t.p, "IN.TXT", FileMode::reading, 1);
  EXPECT_EQ(readField(t.p, 1), "12");
  EXPECT_EQ(readLine(t.p, 1), " rest of, it ");
  EXPECT_EQ(readField(t.p, 1), "next");
  EXPECT_TRUE(atEnd(t.p, 1));
  closeAll(t.p);
}

// Lines of filler, then "y" up to the byte before `at`, then `separator` starting at `at`,
// then "tail\r\n": the separator lands on a read boundary when `at` is near readChunkSize.
std::string boundaryFile(std::size_t at, const std::string& separator, std::size_t& fillerLines) {
  const std::string filler = "filler\r\n";
  std::string bytes;
  fillerLines = 0;
  while (bytes.size() + filler.size() + 1 < at) {
    bytes += filler;
    ++fillerLines;
  }
  bytes += std::string(at - bytes.size(), 'y');
  return bytes + separator + "tail\r\n";
}

TEST(TextFileReader, RulesHoldAcrossReadBoundaries) {
  struct Case {
    std::string name;
    std::string separator;
    std::vector<std::string> fieldsAfterFiller;  // what follows the filler lines
    std::vector<std::string> linesAfterFiller;
  };
  const Case cases[] = {
      {"CR LF split", "\r\n", {"y", "tail"}, {"y", "tail"}},
      {"LF CR split", "\n\r", {"y", "", "tail"}, {"y", "", "tail"}},
      {"lone LF", "\nX", {"y", "Xtail"}, {"y", "Xtail"}},
      {"lone CR", "\rX", {"y", "Xtail"}, {"y", "Xtail"}},
      {"comma", ",", {"y", "tail"}, {"y,tail"}},
      {"Ctrl-Z", ctrlZ, {"y"}, {"y"}},
  };
  for (const auto& testCase : cases) {
    for (std::size_t at : {readChunkSize - 2, readChunkSize - 1, readChunkSize}) {
      for (bool lines : {false, true}) {
        std::size_t fillerLines;
        std::string bytes = boundaryFile(at, testCase.separator, fillerLines);
        std::vector<std::string> expected(fillerLines, "filler");
        const auto& after = lines ? testCase.linesAfterFiller : testCase.fieldsAfterFiller;
        expected.insert(expected.end(), after.begin(), after.end());
        // "y" runs over all the room left before the separator.
        std::size_t yCount = at - fillerLines * 8;
        for (auto& value : expected)
          if (value[0] == 'y') value.replace(0, 1, std::string(yCount, 'y'));
        ProgramInTempDir t;
        writeFileBytes("BIG.TXT", bytes);
        openFile(t.p, "BIG.TXT", FileMode::reading, 1);
        EXPECT_EQ(readAll(t.p, lines), expected)
            << testCase.name << " at " << at << (lines ? " (lines)" : " (fields)");
        closeAll(t.p);
      }
    }
  }
}

TEST(AtEnd, LooksAheadWithoutConsuming) {
  ProgramInTempDir t;
  writeFileBytes("EMPTY.TXT", "");
  writeFileBytes("ONE.TXT", "x\r\n");
  openFile(t.p, "EMPTY.TXT", FileMode::reading, 1);
  EXPECT_TRUE(atEnd(t.p, 1));
  EXPECT_EQ(failureOf(t.p, [](Program& q) { readLine(q, 1); }), "Input past end of file");
  openFile(t.p, "ONE.TXT", FileMode::reading, 2);
  EXPECT_FALSE(atEnd(t.p, 2));
  EXPECT_FALSE(atEnd(t.p, 2));
  EXPECT_EQ(readField(t.p, 2), "x");
  EXPECT_TRUE(atEnd(t.p, 2));
  closeAll(t.p);
}

struct AppendCase {
  std::string name;
  bool exists;
  std::string before;
  std::string after;  // once "new" is written as a line
};

TEST(Appending, WritesAfterTheDataAndNeverEmptiesAFile) {
  const std::string longData(200, 'x');
  const std::string tail127(127, 't');
  const AppendCase cases[] = {
      {"new file", false, "", "new\r\n"},
      {"empty file", true, "", "new\r\n"},
      {"existing lines", true, "old\r\n", "old\r\nnew\r\n"},
      {"no line end at the end", true, "old", "oldnew\r\n"},
      {"Ctrl-Z at the end", true, "old\r\n" + ctrlZ, "old\r\nnew\r\n"},
      {"bytes behind a Ctrl-Z", true, "old\r\n" + ctrlZ + "junk", "old\r\nnew\r\n"},
      {"first of two Ctrl-Z", true, "ab" + ctrlZ + "cd" + ctrlZ + "ef", "abnew\r\n"},
      {"Ctrl-Z 128 bytes from the end", true, "a" + ctrlZ + tail127, "anew\r\n"},
      {"Ctrl-Z 129 bytes from the end", true, "a" + ctrlZ + tail127 + "u",
       "a" + ctrlZ + tail127 + "unew\r\n"},
      {"Ctrl-Z before long data", true, ctrlZ + longData, ctrlZ + longData + "new\r\n"},
  };
  for (const auto& testCase : cases) {
    ProgramInTempDir t;
    if (testCase.exists) writeFileBytes("OUT.TXT", testCase.before);
    openFile(t.p, "OUT.TXT", FileMode::appending, 3);
    writeText(t.p, 3, "ne");
    writeLine(t.p, 3, "w");
    closeAll(t.p);
    EXPECT_EQ(readFileBytes("OUT.TXT"), testCase.after) << testCase.name;
  }
}

TEST(Appending, OpeningWithoutWritingChangesNothing) {
  ProgramInTempDir t;
  writeFileBytes("OUT.TXT", "old" + ctrlZ + "junk");
  openFile(t.p, "OUT.TXT", FileMode::appending, 1);
  closeFile(t.p, 1);
  EXPECT_EQ(readFileBytes("OUT.TXT"), "old" + ctrlZ + "junk");
}

TEST(Appending, EachLineOpenedAndClosedAddsUp) {
  ProgramInTempDir t;
  for (const char* line : {"one", "two", "three"}) {
    openFile(t.p, "NEW.DIR", FileMode::appending, 5);
    writeLine(t.p, 5, line);
    closeFile(t.p, 5);
  }
  closeFile(t.p, 5);  // a closed channel is passed over
  closeFile(t.p, 99);
  closeAll(t.p);  // the step's end: every gathered line is in the file
  EXPECT_EQ(readFileBytes("NEW.DIR"), "one\r\ntwo\r\nthree\r\n");
}

// A disk that fills in the middle of a piece: the part of its last line that went out is
// cut off again, so the file holds whole lines and the next append starts a line of its
// own. Files limited in size stand for the full disk (a write past the limit fails).
TEST(Appending, AWriteThatFailsPartWayLeavesWholeLines) {
  TempDir dir;
  writeFileBytes("OUT.TXT", "old line\r\n");  // 10 bytes
  pid_t child = fork();
  if (child == 0) {
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = {95, 95};
    setrlimit(RLIMIT_FSIZE, &limit);
    Program p = makeTestProgram();
    std::string message;
    try {
      for (int i = 0; i < 20; ++i) {
        openFile(p, "OUT.TXT", FileMode::appending, 3);
        writeLine(p, 3, "line " + std::to_string(i) + "..");  // 10 bytes with CR LF
        closeFile(p, 3);
      }
      closeAll(p);  // the gathered lines go out in one piece, which the limit cuts
    } catch (const Failure& failure) {
      message = failure.message;
    }
    _exit(message == "Disk full" ? 0 : 1);
  }
  int status = -1;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << "the write did not fail as Disk full";
  std::string bytes = readFileBytes("OUT.TXT");
  EXPECT_EQ(bytes.size(), 90u);
  EXPECT_EQ(bytes.substr(bytes.size() - 10), "line 7..\r\n");
}

// Lines are gathered, but whatever reads the file meets every line written before it.
TEST(Gathering, EveryReaderOfTheFileMeetsEveryLineWrittenBefore) {
  struct ReaderCase {
    const char* name;
    bool channelStaysOpen;  // the writing channel still open for appending when it reads
    std::function<std::string(Program&)> read;  // what the reader found in NEW.DIR
  };
  auto readOnChannel = [](const char* name) {
    return [name](Program& p) {
      openFile(p, name, FileMode::reading, 1);
      std::string lines;
      while (!atEnd(p, 1)) lines += readLine(p, 1) + "\r\n";
      closeFile(p, 1);
      return lines;
    };
  };
  const ReaderCase cases[] = {
      {"opened for reading under its name", false, readOnChannel("NEW.DIR")},
      {"opened for reading under another spelling", false, readOnChannel("new.dir")},
      {"opened for reading while it is open for appending", true, readOnChannel("New.Dir")},
      {"synced, then read by another program", false,
       [](Program& p) {
         syncFile(p, "new.dir");
         return readFileBytes("NEW.DIR");
       }},
      {"a command run while it is kept open", false,
       [](Program& p) {
         runCommand(p, "copy NEW.DIR COPY.TXT");
         return readFileBytes("COPY.TXT");
       }},
      {"a command run while it is open on its channel", true,
       [](Program& p) {
         runCommand(p, "copy NEW.DIR COPY.TXT");
         return readFileBytes("COPY.TXT");
       }},
      {"let go for another file kept", false,
       [](Program& p) {
         p.keptFileLimit = 1;
         openFile(p, "OTHER.TXT", FileMode::appending, 4);
         writeLine(p, 4, "other");
         closeFile(p, 4);
         return readFileBytes("NEW.DIR");
       }},
  };
  for (const ReaderCase& testCase : cases) {
    ProgramInTempDir t;
    openFile(t.p, "NEW.DIR", FileMode::appending, 3);
    writeLine(t.p, 3, "one");
    closeFile(t.p, 3);
    openFile(t.p, "NEW.DIR", FileMode::appending, 3);
    writeLine(t.p, 3, "two");
    if (!testCase.channelStaysOpen) closeFile(t.p, 3);
    EXPECT_EQ(testCase.read(t.p), "one\r\ntwo\r\n") << testCase.name;
    closeAll(t.p);
    EXPECT_EQ(readFileBytes("NEW.DIR"), "one\r\ntwo\r\n") << testCase.name;
  }
}

// A reader that reaches the end meets the lines appended meanwhile, as it would if every
// line went out at once.
TEST(Gathering, AFileReadWhileItIsWrittenReadsTheNewLines) {
  ProgramInTempDir t;
  openFile(t.p, "LOG.TXT", FileMode::appending, 3);
  writeLine(t.p, 3, "first");
  openFile(t.p, "log.txt", FileMode::reading, 1);
  EXPECT_EQ(readLine(t.p, 1), "first");
  writeLine(t.p, 3, "second");
  EXPECT_FALSE(atEnd(t.p, 1));
  EXPECT_EQ(readLine(t.p, 1), "second");
  EXPECT_TRUE(atEnd(t.p, 1));
  closeAll(t.p);
}

// Appending under two spellings of one name: the lines stay in the order they were written.
TEST(Gathering, TwoSpellingsOfOneFileKeepTheOrderOfItsLines) {
  ProgramInTempDir t;
  const char* names[] = {"NEW.DIR", "new.dir", "NEW.DIR", "New.Dir", "new.dir"};
  std::string expected;
  for (int i = 0; i < 5; ++i) {
    openFile(t.p, names[i], FileMode::appending, 3 + i % 2);
    writeLine(t.p, 3 + i % 2, "line " + std::to_string(i));
    closeFile(t.p, 3 + i % 2);
    expected += "line " + std::to_string(i) + "\r\n";
  }
  closeAll(t.p);
  EXPECT_EQ(readFileBytes("NEW.DIR"), expected);
}

// Many files written in turn with lines of many lengths: on disk, each is at every moment
// whole lines that begin what it will hold, and the lines gathered stay within their bound.
TEST(Gathering, WhatIsOnDiskIsWholeLinesAtEveryMoment) {
  ProgramInTempDir t;
  t.p.keptFileLimit = 100;
  constexpr int fileCount = 40;
  std::vector<std::string> expected(fileCount);
  std::vector<off_t> sizeSeen(fileCount, 0);
  std::size_t mostGathered = 0;
  for (int line = 0; line < 24000; ++line) {
    int file = line % fileCount;
    std::string name = "F" + std::to_string(file) + ".TXT";
    std::string text(static_cast<std::size_t>(line * 7 % 230), static_cast<char>('a' + file % 26));
    openFile(t.p, name, FileMode::appending, 2);
    writeLine(t.p, 2, text);
    closeFile(t.p, 2);
    expected[file] += text + "\r\n";
    mostGathered = std::max(mostGathered, t.p.gatheredBytes);
    struct stat st;
    ASSERT_EQ(stat(name.c_str(), &st), 0);
    if (st.st_size == sizeSeen[file]) continue;
    sizeSeen[file] = st.st_size;
    std::string onDisk = readFileBytes(name);
    ASSERT_EQ(onDisk, expected[file].substr(0, onDisk.size())) << name << " after line " << line;
    ASSERT_EQ(onDisk.substr(onDisk.size() - 2), "\r\n") << name << " after line " << line;
  }
  EXPECT_LE(mostGathered, gatherTotalBytes);
  EXPECT_GT(mostGathered, gatherTotalBytes / 2);  // the bound, not the pieces, held them
  closeAll(t.p);
  EXPECT_EQ(t.p.gatheredBytes, 0u);
  for (int file = 0; file < fileCount; ++file)
    EXPECT_EQ(readFileBytes("F" + std::to_string(file) + ".TXT"), expected[file]) << file;
}

// A break, or a failure of something else, on the way: what was gathered still goes out
// when the job closes its files.
TEST(Gathering, TheWayOutOfABreakWritesWhatWasGathered) {
  ProgramInTempDir t;
  openFile(t.p, "NEW.DIR", FileMode::appending, 3);
  writeLine(t.p, 3, "kept");
  t.p.breakRequested = true;
  try {
    writeLine(t.p, 3, "never");
    ADD_FAILURE() << "the break was not seen";
  } catch (const CtrlBreak&) {
    closeAll(t.p);
  }
  EXPECT_EQ(readFileBytes("NEW.DIR"), "kept\r\n");
}

TEST(TextFile, ReadsOneFileOnSeveralChannels) {
  ProgramInTempDir t;
  writeFileBytes("IN.TXT", "a\r\nb\r\n");
  openFile(t.p, "IN.TXT", FileMode::reading, 1);
  openFile(t.p, "IN.TXT", FileMode::reading, 2);
  EXPECT_EQ(readField(t.p, 1), "a");
  EXPECT_EQ(readField(t.p, 1), "b");
  EXPECT_EQ(readField(t.p, 2), "a");
  closeFile(t.p, 1);
  openFile(t.p, "IN.TXT", FileMode::reading, 1);  // a closed channel is free again
  EXPECT_EQ(readLine(t.p, 1), "a");
  closeAll(t.p);
}

struct DiskNameCase {
  std::string name;
  std::string given;  // as the dialogue or a listing gives it: code page 437
  FileMode mode;      // reading takes a line, appending writes one
  std::string diskName;
  std::string after;  // what the file on disk holds then
};

TEST(TextFile, OpensUtf8FilesByTheirCodePage437Names) {
  const DiskNameCase cases[] = {
      {"a prompt's answer reads the UTF-8 file", "na\x8bve.dir", FileMode::reading,
       "na\xc3\xafve.dir", "first\r\n"},
      {"in another case", "NA\x8bVE.DIR", FileMode::reading, "na\xc3\xafve.dir", "first\r\n"},
      {"appends to the UTF-8 file", "CAF\x90.NEW", FileMode::appending, "CAF\xc3\x89.NEW",
       "first\r\nadded\r\n"},
      {"a new file gets its UTF-8 name", "NEU\x81.NEW", FileMode::appending, "NEU\xc3\xbc.NEW",
       "added\r\n"},
      {"a raw code page 437 file as its bytes stand", "RAW\x90.DIR", FileMode::reading,
       "RAW\x90.DIR", "first\r\n"},
      {"ASCII as given", "Plain.New", FileMode::appending, "Plain.New", "added\r\n"},
  };
  for (const DiskNameCase& testCase : cases) {
    ProgramInTempDir t;
    writeFileBytes("na\xc3\xafve.dir", "first\r\n");
    writeFileBytes("CAF\xc3\x89.NEW", "first\r\n");
    writeFileBytes("RAW\x90.DIR", "first\r\n");
    openFile(t.p, testCase.given, testCase.mode, 1);
    if (testCase.mode == FileMode::reading) {
      EXPECT_EQ(readLine(t.p, 1), "first") << testCase.name;
    } else {
      writeLine(t.p, 1, "added");
    }
    closeAll(t.p);
    EXPECT_EQ(readFileBytes(testCase.diskName), testCase.after) << testCase.name;
    if (testCase.given != testCase.diskName) {
      EXPECT_FALSE(fileExists(testCase.given)) << testCase.name << ": made under its DOS bytes";
    }
  }
}

// The first line of a file opened for reading by a DOS name, or the failure.
std::string firstLineOf(Program& p, const std::string& name) {
  std::string result;
  try {
    openFile(p, name, FileMode::reading, 2);
    result = readLine(p, 2);
  } catch (const Failure& failure) {
    result = failure.message;
  }
  closeFile(p, 2);
  return result;
}

// A name looked up once reads the folder's names; whatever the program or its commands do
// to the folder after that, the next lookup finds what is on disk.
TEST(TextFile, FindsWhatIsOnDiskWhateverChangedSinceTheFolderWasRead) {
  struct ChangeCase {
    std::string name;
    std::vector<std::string> before;  // files, each holding its own name as a line
    std::string first;                // looked up first, which reads the folder
    std::function<void(Program&)> change;
    std::string second;  // looked up then
    std::string line;    // what it reads
    std::string names;   // the folder afterwards, as listDirectory gives it
  };
  const std::vector<ChangeCase> cases = {
      {"a bucket made after the folder was read",
       {},
       "FAB TQEX.TMP",
       [](Program& p) {
         openFile(p, "fAB TQEX.TMP", FileMode::appending, 1);
         writeLine(p, 1, "made");
         closeFile(p, 1);
       },
       "Fab tqex.tmp",
       "made",
       "fAB TQEX.TMP"},
      {"a command makes a file between lookups",
       {"a.txt"},
       "MADE.TXT",
       [](Program& p) { runCommand(p, "rename a.txt Made.TXT>NULL"); },
       "MADE.TXT",
       "a.txt",
       "Made.TXT NULL"},
      {"a command deletes the file found and makes another spelling",
       {"b.txt", "c.txt"},
       "B.TXT",
       [](Program& p) {
         runCommand(p, "del b.txt>NULL");
         runCommand(p, "rename c.txt B.Txt>NULL");
       },
       "B.TXT",
       "c.txt",
       "B.Txt NULL"},
      {"the keeper makes a file while the program waits for a key",
       {},
       "LATER.TXT",
       [](Program& p) {
         writeFileBytes("later.txt", "later.txt\r\n");
         typeKeys(p, "\r");
         waitKey(p);
       },
       "LATER.TXT",
       "later.txt",
       "later.txt"},
      {"another letter case already on disk",
       {"fab tqex.tmp"},
       "FAB TQEX.TMP",
       [](Program& p) {
         openFile(p, "FAB TQEX.TMP", FileMode::appending, 1);
         writeLine(p, 1, "added");
         closeFile(p, 1);
       },
       "FAB TQEX.TMP",
       "fab tqex.tmp",
       "fab tqex.tmp"},
  };
  for (const ChangeCase& testCase : cases) {
    ProgramInTempDir t;
    for (const std::string& name : testCase.before) writeFileBytes(name, name + "\r\n");
    firstLineOf(t.p, testCase.first);
    testCase.change(t.p);
    EXPECT_EQ(firstLineOf(t.p, testCase.second), testCase.line) << testCase.name;
    closeAll(t.p);
    EXPECT_EQ(listDirectory(), testCase.names) << testCase.name;
  }
}

enum class Op { openRead, openAppend, field, line, write, end };

struct Step {
  Op op;
  int channel;
  std::string name = "A.TXT";
};

void runStep(Program& p, const Step& step) {
  switch (step.op) {
    case Op::openRead:
      openFile(p, step.name, FileMode::reading, step.channel);
      break;
    case Op::openAppend:
      openFile(p, step.name, FileMode::appending, step.channel);
      break;
    case Op::field:
      readField(p, step.channel);
      break;
    case Op::line:
      readLine(p, step.channel);
      break;
    case Op::write:
      writeLine(p, step.channel, "x");
      break;
    case Op::end:
      atEnd(p, step.channel);
      break;
  }
}

TEST(TextFile, RefusesWithTheKeepersMessage) {
  struct Case {
    std::string name;
    std::vector<Step> steps;  // all but the last succeed
    std::string message;
  };
  const Case cases[] = {
      {"channel in use", {{Op::openRead, 1}, {Op::openRead, 1, "B.TXT"}}, "File already open"},
      {"append a file being read", {{Op::openRead, 1}, {Op::openAppend, 2}}, "File already open"},
      {"append a file twice", {{Op::openAppend, 1}, {Op::openAppend, 2}}, "File already open"},
      {"append under another spelling",
       {{Op::openAppend, 1}, {Op::openAppend, 2, "./A.TXT"}},
       "File already open"},
      {"atEnd on an appending channel", {{Op::openAppend, 1}, {Op::end, 1}}, "Bad file mode"},
      {"reading an appending channel", {{Op::openAppend, 1}, {Op::field, 1}}, "Bad file mode"},
      {"writing a reading channel", {{Op::openRead, 1}, {Op::write, 1}}, "Bad file mode"},
      {"reading a closed channel", {{Op::field, 4}}, "Bad file name or number"},
      {"line from a closed channel", {{Op::line, 4}}, "Bad file name or number"},
      {"writing a closed channel", {{Op::write, 4}}, "Bad file name or number"},
      {"atEnd on a closed channel", {{Op::end, 4}}, "Bad file name or number"},
      {"channel 0", {{Op::openRead, 0}}, "Bad file name or number"},
      {"channel 18", {{Op::openAppend, 18}}, "Bad file name or number"},
      {"field past the end",
       {{Op::openRead, 1}, {Op::field, 1}, {Op::field, 1}},
       "Input past end of file"},
      {"line past the end",
       {{Op::openRead, 1}, {Op::line, 1}, {Op::line, 1}},
       "Input past end of file"},
      {"missing file", {{Op::openRead, 1, "NONE.TXT"}}, "File not found"},
      {"missing directory", {{Op::openRead, 1, "NODIR/A.TXT"}}, "Path not found"},
      {"append in a missing directory", {{Op::openAppend, 1, "NODIR/A.TXT"}}, "Path not found"},
      {"a file used as directory", {{Op::openRead, 1, "A.TXT/B.TXT"}}, "Path not found"},
      {"directory read", {{Op::openRead, 1, "SUB"}}, "Path/File access error"},
      {"directory appended", {{Op::openAppend, 1, "SUB"}}, "Path/File access error"},
      {"empty name", {{Op::openRead, 1, ""}}, "Bad file name"},
      {"a device appended", {{Op::openAppend, 1, "/dev/full"}}, "Not a regular file"},
      {"a device read", {{Op::openRead, 1, "/dev/zero"}}, "Not a regular file"},
  };
  for (const auto& testCase : cases) {
    ProgramInTempDir t;
    writeFileBytes("A.TXT", "only\r\n" + ctrlZ);
    writeFileBytes("B.TXT", "b\r\n");
    mkdir("SUB", 0755);
    std::string message = "(no failure)";
    for (std::size_t i = 0; i < testCase.steps.size(); ++i) {
      try {
        runStep(t.p, testCase.steps[i]);
      } catch (const Failure& failure) {
        message = failure.message;
        EXPECT_EQ(i + 1, testCase.steps.size()) << testCase.name << ": step " << i << " failed";
        break;
      }
    }
    EXPECT_EQ(message, testCase.message) << testCase.name;
    closeAll(t.p);
    EXPECT_EQ(readFileBytes("A.TXT"), "only\r\n" + ctrlZ) << testCase.name;
    EXPECT_EQ(listDirectory(), "A.TXT B.TXT SUB") << testCase.name;
  }
}

// What a name in the working folder may be when a step appends to it or reads it.
enum class Kind { link, danglingLink, hardLink, directory, fifo, socket, device };

struct KindCase {
  const char* name;
  Kind kind;
  const char* appendMessage;  // the refusal of appending to it
  const char* readMessage;    // the refusal of reading it, or nullptr when it reads
};

// Makes `name` in the current folder as that kind of thing; `outside` is a file beyond the
// folder that a link points at.
void makeKind(Kind kind, const std::string& name, const std::string& outside) {
  switch (kind) {
    case Kind::link:
      ASSERT_EQ(symlink(outside.c_str(), name.c_str()), 0);
      break;
    case Kind::danglingLink:
      ASSERT_EQ(symlink((outside + ".NEW").c_str(), name.c_str()), 0);
      break;
    case Kind::hardLink:
      ASSERT_EQ(link(outside.c_str(), name.c_str()), 0);
      break;
    case Kind::directory:
      ASSERT_EQ(mkdir(name.c_str(), 0755), 0);
      break;
    case Kind::fifo:
      ASSERT_EQ(mkfifo(name.c_str(), 0644), 0);
      break;
    case Kind::socket: {
      int fd = socket(AF_UNIX, SOCK_STREAM, 0);
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      std::snprintf(address.sun_path, sizeof address.sun_path, "%s", name.c_str());
      ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
      close(fd);
      break;
    }
    case Kind::device:
      ASSERT_EQ(symlink("/dev/zero", "ZERO.LNK"), 0);  // a device itself needs no link
      ASSERT_EQ(rename("ZERO.LNK", name.c_str()), 0);
      break;
  }
}

std::string failureOfOpening(Program& p, const std::string& name, FileMode mode) {
  try {
    openFile(p, name, mode, 1);
    if (mode == FileMode::appending) writeLine(p, 1, "File not found");
    closeAll(p);
  } catch (const Failure& failure) {
    closeAll(p);
    return failure.message;
  }
  return "(no failure)";
}

// A work file is never written through a link, a second name, or into a device, FIFO or
// socket: the file elsewhere stays as it was, nothing is made outside the folder, and the
// keeper is told what the name is. Reading follows a link, but takes only regular files.
TEST(TextFile, WorkFilesAreWrittenOnlyAsPlainFilesOfTheirOwn) {
  const KindCase kinds[] = {
      {"symbolic link", Kind::link, "Not written through a symbolic link", nullptr},
      {"dangling link", Kind::danglingLink, "Not written through a symbolic link",
       "File not found"},
      {"hard link", Kind::hardLink, "Not written through a second link", nullptr},
      {"directory", Kind::directory, "Path/File access error", "Path/File access error"},
      {"FIFO", Kind::fifo, "Not a regular file", "Not a regular file"},
      {"socket", Kind::socket, "Not a regular file", "Not a regular file"},
      {"link to a device", Kind::device, "Not written through a symbolic link",
       "Not a regular file"},
  };
  const char* names[] = {"NULL",         "fnfound.lst", "B.d34",
                         "updir347.bat", "MASTER.NEW",  "FETQEX.TMP"};
  TempDir outsideFolder;
  const std::string outside = outsideFolder.path + "/KEEP.TXT";
  for (const KindCase& kind : kinds) {
    for (const char* name : names) {
      std::string label = std::string(name) + " as a " + kind.name;
      ProgramInTempDir t;
      writeFileBytes(outside, "keep\r\n");
      makeKind(kind.kind, name, outside);
      EXPECT_EQ(failureOfOpening(t.p, name, FileMode::appending), kind.appendMessage) << label;
      EXPECT_EQ(readFileBytes(outside), "keep\r\n") << label;
      EXPECT_NE(access((outside + ".NEW").c_str(), F_OK), 0) << label << ": made outside";
      EXPECT_EQ(failureOfOpening(t.p, name, FileMode::reading),
                kind.readMessage ? kind.readMessage : "(no failure)")
          << label;
    }
  }
  // A plain file of its own name is written as ever.
  ProgramInTempDir t;
  EXPECT_EQ(failureOfOpening(t.p, "NULL", FileMode::appending), "(no failure)");
  EXPECT_EQ(readFileBytes("NULL"), "File not found\r\n");
}

// A device named as a file to write (the keeper's own path, no link on the way) is refused
// too, before anything is written.
TEST(TextFile, ADeviceIsNeverAWorkFile) {
  for (const char* device : {"/dev/null", "/dev/zero", "/dev/full"}) {
    ProgramInTempDir t;
    EXPECT_EQ(failureOfOpening(t.p, device, FileMode::appending), "Not a regular file") << device;
    EXPECT_EQ(failureOfOpening(t.p, device, FileMode::reading), "Not a regular file") << device;
  }
}

// A close that fails (where a network file system reports a write-back it could not do)
// is the failure of the step that wrote the file: it names the file, comes after every
// other file is closed, and stays quiet while a failure is already being handled. A
// descriptor closed behind the files' back fails its close the same way.
TEST(Closing, AFailedCloseOfAWrittenFileIsAFailure) {
  for (bool handling : {false, true}) {
    ProgramInTempDir t;
    for (int channel : {1, 2}) {
      openFile(t.p, channel == 1 ? "A.TXT" : "B.TXT", FileMode::appending, channel);
      writeLine(t.p, channel, "line");
      closeFile(t.p, channel);  // kept open for the step's next line
    }
    ASSERT_EQ(t.p.keptFiles.size(), 2u);
    close(t.p.keptFiles.at("A.TXT").fd);
    Failure failure{"(no failure)"};
    try {
      if (handling) {
        try {
          throw Failure{"Disk full"};
        } catch (const Failure&) {
          closeAll(t.p);
        }
      } else {
        closeAll(t.p);
      }
    } catch (const Failure& thrown) {
      failure = thrown;
    }
    std::string label = handling ? "while a failure is handled" : "at a step's end";
    EXPECT_EQ(failure.message, handling ? "(no failure)" : "Device I/O error") << label;
    EXPECT_EQ(failure.file, handling ? "" : "A.TXT") << label;
    EXPECT_TRUE(t.p.keptFiles.empty()) << label;
    EXPECT_EQ(readFileBytes("B.TXT"), "line\r\n") << label;
  }
}

TEST(SyncFile, PutsAPlainFileOnDiskAndRefusesWhatIsNot) {
  struct Case {
    const char* name;
    std::function<void()> make;  // makes RESULT.NEW
    const char* message;
  };
  const Case cases[] = {
      {"a written file", [] { writeFileBytes("RESULT.NEW", "a\r\n"); }, "(no failure)"},
      {"another spelling", [] { writeFileBytes("result.new", "a\r\n"); }, "(no failure)"},
      {"never written", [] {}, "(no failure)"},
      {"a symbolic link", [] { ASSERT_EQ(symlink("/dev/null", "RESULT.NEW"), 0); },
       "Not written through a symbolic link"},
      {"a FIFO", [] { ASSERT_EQ(mkfifo("RESULT.NEW", 0600), 0); }, "Not a regular file"},
      {"a directory", [] { ASSERT_EQ(mkdir("RESULT.NEW", 0700), 0); }, "Not a regular file"},
  };
  for (const Case& testCase : cases) {
    ProgramInTempDir t;
    testCase.make();
    Failure failure{"(no failure)"};
    try {
      syncFile(t.p, "RESULT.NEW");
    } catch (const Failure& thrown) {
      failure = thrown;
    }
    EXPECT_EQ(failure.message, testCase.message) << testCase.name;
    if (failure.message != "(no failure)") {
      EXPECT_EQ(failure.file, "RESULT.NEW") << testCase.name;
    }
  }
}

// Root opens anything, so the refusals of a protected file are tried as user nobody in a
// child process; its messages come back through a pipe.
std::string messagesAsUnprivileged(const std::string& directory) {
  return runAsUnprivileged([&] {
    std::string report;
    Program p = makeTestProgram();
    for (const Step& step : {Step{Op::openAppend, 1, directory + "/RO.TXT"},
                             Step{Op::openRead, 2, directory + "/SECRET.TXT"},
                             Step{Op::openAppend, 3, directory + "/LOCKED/NEW.TXT"}}) {
      try {
        runStep(p, step);
        report += "(no failure);";
      } catch (const Failure& failure) {
        report += failure.message + ";";
      }
    }
    closeAll(p);
    return report;
  });
}

TEST(TextFile, ProtectedFilesAreRefused) {
  TempDir dir;
  chmod(dir.path.c_str(), 0755);
  writeFileBytes("RO.TXT", "read only\r\n");
  chmod("RO.TXT", 0444);
  writeFileBytes("SECRET.TXT", "secret\r\n");
  chmod("SECRET.TXT", 0);
  mkdir("LOCKED", 0555);
  EXPECT_EQ(messagesAsUnprivileged(dir.path),
            "Permission denied;Path/File access error;Permission denied;");
  EXPECT_EQ(readFileBytes("RO.TXT"), "read only\r\n");
  chmod("LOCKED", 0755);
}

TEST(MessageForErrno, NamesWhatTheKeeperCanActOn) {
  const struct {
    int error;
    const char* message;
  } cases[] = {
      {ENOENT, "File not found"},
      {ENOTDIR, "Path not found"},
      {EACCES, "Permission denied"},
      {EPERM, "Permission denied"},
      {EROFS, "Permission denied"},
      {EMFILE, "Too many files"},
      {ENFILE, "Too many files"},
      {ENOSPC, "Disk full"},
      {EDQUOT, "Disk full"},
      {EIO, "Device I/O error"},
      {EISDIR, "Path/File access error"},
      {ENAMETOOLONG, "Bad file name"},
      {EINVAL, "Bad file name"},
      {EXDEV, "Device I/O error"},
  };
  for (const auto& testCase : cases)
    EXPECT_EQ(messageForErrno(testCase.error), testCase.message) << testCase.error;
}

TEST(PrinterLine, AppendsLinesToAFileOrNamesTheDeviceFault) {
  {
    ProgramInTempDir t;
    writeFileBytes(t.p.printerPath, "earlier\r\n");
    printerLine(t.p, "one");
    printerLine(t.p, "");
    printerLine(t.p, "two");
    EXPECT_EQ(readFileBytes(t.p.printerPath), "earlier\r\none\r\n\r\ntwo\r\n");
  }
  const struct {
    const char* path;
    const char* message;
  } cases[] = {
      {"/dev/qexupdate-no-such-printer", "Device timeout"},
      {"/dev/full", "Out of paper"},
      {"NODIR/printer.out", "Path not found"},
  };
  for (const auto& testCase : cases) {
    ProgramInTempDir t;
    t.p.printerPath = testCase.path;
    EXPECT_EQ(failureOf(t.p, [](Program& q) { printerLine(q, "line"); }), testCase.message)
        << testCase.path;
    EXPECT_EQ(listDirectory(), "") << testCase.path;
  }
}

}  // namespace
