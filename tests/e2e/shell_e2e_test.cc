// The shell on a real pseudo-terminal: the banner and menu as a person sees them, answers,
// line editing, Ctrl-C, quitting, and the terminals the program refuses or waits for.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vterm.h>

#include <cstdlib>
#include <string>

#include "tests/support/pty_session.h"
#include "tests/support/test_program.h"

namespace {

// Drives the program on an emulated terminal and checks the screen text, colours, cursor, terminal
// mode and exit status that follow from keys, signals and resizes. The usual path is to build a
// Menu, which makes a temporary folder and starts the program in it, wait for the prompt on row
// 15, and then work on the PtySession it holds. The program is a separate process, so its output
// arrives some time after the keys: tests wait for a row, a text or a condition first, and call
// settle before checks that need the output to have come to rest. Rows and columns count from 1.
const std::string block = "■";

// Builds expected rows as bytes, not columns: ■ is three bytes in UTF-8, so 80 of them make a
// string of 240 bytes that fills 80 columns. A count of zero or less gives an empty string.
std::string repeat(const std::string& text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

// The border's colour at a column of the last of the banner's five passes.
int borderColor(int column) {
  // The 320 is the 80 steps of each of the four passes before the last. The remainder plus 1 stays
  // within 1 to 15, so the border is never colour 0: column 1 gives 321 % 15 + 1 = 7 and column 80
  // gives 400 % 15 + 1 = 11. The sides use the same formula with the row in place of the column.
  return (320 + column) % 15 + 1;
}

// The answer typed after "Enter your selection? " on a row, without the right border.
std::string answerOnRow(PtySession& s, int row) {
  std::string text = rowText(s, row);
  auto at = text.find("? ");
  // A marker of its own, so that a row without a prompt cannot pass for an empty answer in the
  // tests that expect "".
  if (at == std::string::npos) return "<no prompt>";
  text = text.substr(at + 2);
  // ■ is three bytes, so it is compared and cut off as a whole. The size test comes first because
  // for a shorter text the subtraction would wrap round and compare would throw.
  if (text.size() >= block.size() &&
      text.compare(text.size() - block.size(), block.size(), block) == 0)
    text.erase(text.size() - block.size());
  while (!text.empty() && text.back() == ' ') text.pop_back();
  // Padding and typed blanks look the same on the screen, so blanks at the end of an answer are
  // lost here: a row ending in "? 12", blanks and ■ gives "12".
  return text;
}

// Takes the options by value, so the caller's own copy keeps its directory and can be used again
// for a second session.
PtyOptions inDirectory(PtyOptions options, const std::string& directory) {
  // Changes the environment of the test process itself, and the variable stays unset for the tests
  // that run later. A test that wants its own interpreter puts COMSPEC into options.environment
  // instead.
  unsetenv("COMSPEC");
  options.directory = directory;
  return options;
}

// One running program with a folder of its own. Construction starts the program but does not wait
// for it, so a test calls atPrompt, or waits for the message or exit it expects, before it types
// or reads the screen.
struct Menu {
  // Must stay declared before session: members are built in this order and session's initializer
  // reads dir.path. Destruction goes the other way, so the session ends while the folder still
  // exists.
  TempDir dir;
  PtySession session;
  explicit Menu(const PtyOptions& options = {})
      : session(startSession(inDirectory(options, dir.path))) {}
  bool atPrompt() { return waitForRow(session, 15, "Enter your selection? "); }
};

TEST(ShellEndToEnd, BannerAndMenuAsAPersonSeesThem) {
  Menu m;
  PtySession& s = m.session;
  ASSERT_TRUE(m.atPrompt()) << dumpScreen(s);
  // The prompt text can show before the last output has arrived, and the checks below read colours
  // and the cursor as well as text.
  settle(s);
  // 10 blocks, 20 characters of title and 50 blocks make exactly 80 columns, which puts the title
  // in columns 11 to 30.
  EXPECT_EQ(rowText(s, 1), repeat(block, 10) + " QEX UpDate Ver. 1.5" + repeat(block, 50))
      << dumpScreen(s);
  EXPECT_EQ(rowText(s, 24), repeat(block, 80)) << dumpScreen(s);
  const struct {
    int row;
    const char* text;
  } menu[] = {
      {6, " 1)  UpDate QEX directory"},
      {7, " 2)  Search QEX directory for duplicate files"},
      {8, " 3)  Create DownLoadable file list"},
      {9, " 4)  Quit QEX UpDate"},
      {15, "Enter your selection? "},
  };
  for (const auto& item : menu) {
    std::string row = rowText(s, item.row);
    // Position 0 ties the text to the left edge: border in column 1, a blank in column 2, the item
    // from column 3. The menu items begin with a blank of their own, so their digit stands in
    // column 4.
    EXPECT_EQ(row.find(block + " " + item.text), 0u) << item.text << "\n" << dumpScreen(s);
    // Samples the first ten columns of the item, 3 to 12, which is within the length of the
    // shortest text in the table.
    for (int column = 3; column < 3 + 10; ++column) {
      EXPECT_EQ(pcForegroundAt(s, item.row, column), 10) << item.text << " column " << column;
      EXPECT_EQ(pcBackgroundAt(s, item.row, column), 0) << item.text << " column " << column;
    }
  }
  for (int column = 11; column <= 30; ++column)
    EXPECT_EQ(pcForegroundAt(s, 1, column), 10) << "title, column " << column;
  for (int column = 1; column <= 80; ++column) {
    // Columns 11 to 30 hold the title, written over the border in colour 10, and were checked
    // above.
    if (column < 11 || column > 30) {
      EXPECT_EQ(pcForegroundAt(s, 1, column), borderColor(column))
          << "top border, column " << column;
    }
    // The bottom-left corner belongs to two lines. The bottom line draws it at step 1 and the left
    // side at step 24, so it keeps borderColor(24) = 344 % 15 + 1 = 15 and not borderColor(1) = 7.
    // In the bottom-right corner the bottom line comes last, at step 80, so the plain column rule
    // holds there.
    int bottom = column == 1 ? borderColor(24) : borderColor(column);  // the left side came later
    EXPECT_EQ(pcForegroundAt(s, 24, column), bottom) << "bottom border, column " << column;
  }
  // The corners are left out because rows 1 and 24 were covered by the loop above.
  for (int row = 2; row <= 23; ++row) {
    EXPECT_EQ(pcForegroundAt(s, row, 1), borderColor(row)) << "left border, row " << row;
    EXPECT_EQ(pcForegroundAt(s, row, 80), borderColor(row)) << "right border, row " << row;
    EXPECT_FALSE(blinkAt(s, row, 1)) << "row " << row;
  }
  EXPECT_EQ(cursorRow(s), 15);
  // The prompt is 22 characters long and starts in column 3, so it fills columns 3 to 24 and the
  // answer begins in column 25.
  EXPECT_EQ(cursorColumn(s), 25);
  EXPECT_TRUE(cursorVisible(s)) << "the cursor shows while the prompt waits";
  EXPECT_FALSE(terminalInNormalMode(s)) << "keys are read one by one while the program runs";
}

TEST(ShellEndToEnd, LettersAreRedoneAndOtherNumbersRedrawTheMenu) {
  const struct {
    const char* name;
    const char* answer;
  } cases[] = {
      {"Enter alone", "\r"},       {"zero", "0\r"},       {"five", "5\r"},
      {"two and a half", "2.5\r"}, {"minus one", "-1\r"}, {"blanks around zero", "  0  \r"},
  };
  for (const auto& testCase : cases) {
    // A fresh program for each case, so that the "Redo from start" text of one case cannot satisfy
    // the checks of the next.
    Menu m;
    PtySession& s = m.session;
    ASSERT_TRUE(m.atPrompt()) << testCase.name << "\n" << dumpScreen(s);
    // An answer that is no number is asked for again below the first prompt, without redrawing the
    // menu: the old answer stays on row 15 and the new prompt comes on row 18.
    sendKeys(s, "abc\r");
    ASSERT_TRUE(waitForRow(s, 18, "Enter your selection? ")) << testCase.name << "\n"
                                                             << dumpScreen(s);
    EXPECT_EQ(answerOnRow(s, 15), "abc") << testCase.name;
    EXPECT_EQ(rowText(s, 16), block + repeat(" ", 78) + block) << "an empty row\n" << dumpScreen(s);
    EXPECT_EQ(rowText(s, 17).find("Redo from start"), 0u) << "at column 1\n" << dumpScreen(s);
    EXPECT_EQ(rowText(s, 18).find("Enter your selection? "), 0u) << "at column 1\n"
                                                                 << dumpScreen(s);
    EXPECT_EQ(cursorRow(s), 18);
    // This prompt starts in column 1, over the border, so its 22 characters put the answer in
    // column 23 and not 25.
    EXPECT_EQ(cursorColumn(s), 23);

    sendKeys(s, testCase.answer);
    // The whole condition is waited for at once because the old picture stays up until the redraw.
    // Row 17 with both borders back shows that "Redo from start" was painted over, and the empty
    // answer on row 15 shows that "abc" is gone too.
    EXPECT_TRUE(waitUntil(s,
                          [&] {
                            return rowText(s, 17) == block + repeat(" ", 78) + block &&
                                   cursorRow(s) == 15 && cursorColumn(s) == 25 &&
                                   answerOnRow(s, 15).empty();
                          }))
        << testCase.name << ": the banner and menu are drawn again\n"
        << dumpScreen(s);
    EXPECT_EQ(rowText(s, 1), repeat(block, 10) + " QEX UpDate Ver. 1.5" + repeat(block, 50))
        << testCase.name;
    EXPECT_FALSE(s.exited) << testCase.name;
  }
}

TEST(ShellEndToEnd, FourQuitsAndLeavesTheLastScreen) {
  Menu m;
  PtySession& s = m.session;
  ASSERT_TRUE(m.atPrompt()) << dumpScreen(s);
  sendKeys(s, "4\r");
  ASSERT_TRUE(waitForExit(s)) << dumpScreen(s);
  EXPECT_EQ(s.exitStatus, 0);
  // The picture is left standing after the exit, with the closing words on row 23 and the cursor
  // at the start of row 24 for the shell's next prompt.
  EXPECT_EQ(rowText(s, 23), "  ALL DONE....") << dumpScreen(s);
  EXPECT_EQ(cursorRow(s), 24) << dumpScreen(s);
  EXPECT_EQ(cursorColumn(s), 1) << dumpScreen(s);
  EXPECT_TRUE(cursorVisible(s));
  EXPECT_TRUE(colorsReset(s)) << "the shell gets its own colours back";
  EXPECT_TRUE(terminalInNormalMode(s));
}

TEST(ShellEndToEnd, CtrlCAtThePromptBreaksAfterOneKey) {
  Menu m;
  PtySession& s = m.session;
  ASSERT_TRUE(m.atPrompt()) << dumpScreen(s);
  // The two digits are an unfinished answer: Ctrl-C has to work without Enter and with text
  // already typed.
  sendKeys(s, "12\x03");
  ASSERT_TRUE(waitForText(s, "*Break*")) << dumpScreen(s);
  ASSERT_TRUE(waitForText(s, "Hit any key to return to system")) << dumpScreen(s);
  // A wait that must run out: the program has to be alive a full second after the report appeared,
  // since no key has been sent yet.
  EXPECT_FALSE(waitForExit(s, 1000)) << "the report waits for a key\n" << dumpScreen(s);
  // Keys typed during the report's short pause are dropped: type until one is taken.
  bool ended = false;
  // Up to 20 keys with half a second after each, about ten seconds in all. The loop stops at the
  // first key that ends the program.
  for (int attempt = 0; attempt < 20 && !ended; ++attempt) {
    sendKeys(s, "x");
    ended = waitForExit(s, 500);
  }
  ASSERT_TRUE(ended) << dumpScreen(s);
  // 128 plus the number of SIGINT, 2, the status a shell gives for a program ended by that signal.
  EXPECT_EQ(s.exitStatus, 130);
  EXPECT_TRUE(terminalInNormalMode(s));
  EXPECT_TRUE(cursorVisible(s));
  EXPECT_TRUE(colorsReset(s));
  // The prompt and the answer "12" contain no x of their own, so any x on this row would be an
  // echoed key.
  EXPECT_EQ(rowText(s, 15).find("x"), std::string::npos) << "the key is not echoed\n"
                                                         << dumpScreen(s);
}

TEST(ShellEndToEnd, SignalsBreakLikeCtrlC) {
  const struct {
    const char* name;
    int signal;
  } cases[] = {{"SIGINT", SIGINT}, {"SIGTERM", SIGTERM}};
  for (const auto& testCase : cases) {
    Menu m;
    PtySession& s = m.session;
    ASSERT_TRUE(m.atPrompt()) << testCase.name << "\n" << dumpScreen(s);
    // The signal comes from outside and no key is typed, so this covers the signal path and not
    // the reading of Ctrl-C from the terminal.
    kill(s.pid, testCase.signal);
    ASSERT_TRUE(waitForText(s, "*Break*")) << testCase.name << "\n" << dumpScreen(s);
    ASSERT_TRUE(waitForText(s, "Hit any key to return to system")) << testCase.name;
    EXPECT_FALSE(waitForExit(s, 1000)) << testCase.name << ": the report waits for a key\n"
                                       << dumpScreen(s);
    bool ended = false;
    for (int attempt = 0; attempt < 20 && !ended; ++attempt) {
      sendKeys(s, "x");
      ended = waitForExit(s, 500);
    }
    ASSERT_TRUE(ended) << testCase.name << "\n" << dumpScreen(s);
    // SIGINT is 2 and gives 130, SIGTERM is 15 and gives 143.
    EXPECT_EQ(s.exitStatus, 128 + testCase.signal) << testCase.name;  // as a shell tells it
    EXPECT_TRUE(terminalInNormalMode(s)) << testCase.name;
  }
}

TEST(ShellEndToEnd, HangupEndsWithoutWaiting) {
  Menu m;
  PtySession& s = m.session;
  ASSERT_TRUE(m.atPrompt()) << dumpScreen(s);
  kill(s.pid, SIGHUP);
  // No key is sent here, so the exit within three seconds shows that a hangup does not stop at the
  // report as SIGINT and SIGTERM do.
  ASSERT_TRUE(waitForExit(s, 3000)) << dumpScreen(s);
  // 128 plus the number of SIGHUP, 1.
  EXPECT_EQ(s.exitStatus, 129);
}

// The steps run in one session and build on each other, so their order matters: the answer, the
// cursor and the insert or overwrite mode carry over. After "abc" and Left the cursor is on the c
// in column 27; X goes in before it, giving "abXc" and column 28; then Insert switches the mode
// and Y replaces the c, giving "abXY" and column 29. Overwriting lasts through Esc, which is why
// the 2 typed later replaces the 1.
TEST(ShellEndToEnd, LineEditingAtThePrompt) {
  Menu m;
  PtySession& s = m.session;
  ASSERT_TRUE(m.atPrompt()) << dumpScreen(s);
  const struct {
    const char* name;
    const char* keys;
    // Compared as UTF-8 text, while the cursor counts columns: é is two bytes but one column, so
    // "1é" leaves the cursor in column 27.
    const char* answer;
    int cursor;  // column; the answer starts in column 25
  } steps[] = {
      {"typed", "abc", "abc", 28},
      {"Left", "\x1b[D", "abc", 27},
      {"typing inserts", "X", "abXc", 28},
      {"Insert toggles to overwrite", "\x1b[2~Y", "abXY", 29},
      {"Backspace", "\x7f", "abX", 28},
      {"Home", "\x1b[H", "abX", 25},
      {"Delete", "\x1b[3~", "bX", 25},
      {"End, SS3 form", "\x1bOF", "bX", 27},
      {"Right at the end stays", "\x1b[C", "bX", 27},
      {"Esc clears the answer", "\x1b", "", 25},
      {"keys without a use here", "\x1b[5~\x1bOP\x1b[15~", "", 25},
      {"accented letter", "1\xc3\xa9", "1é", 27},
      {"Home, numbered form, still overwriting", "\x1b[1~2", "2é", 26},
      {"Insert back to inserting", "\x1b[2~3", "23é", 27},
  };
  // A step whose keys should change nothing is already satisfied by the old screen. A character
  // that slipped in would then show in the next step's answer, so a step like that should not be
  // the last one.
  for (const auto& step : steps) {
    sendKeys(s, step.keys);
    EXPECT_TRUE(waitUntil(s,
                          [&] {
                            return answerOnRow(s, 15) == step.answer && cursorRow(s) == 15 &&
                                   cursorColumn(s) == step.cursor;
                          }))
        << step.name << ": answer \"" << answerOnRow(s, 15) << "\", cursor column "
        << cursorColumn(s) << "\n"
        << dumpScreen(s);
  }
  // Counted before the key is sent, because the check is on the difference and bells rung earlier
  // in the session must not matter.
  int bells = bellCount(s);
  sendKeys(s, "\xe2\x82\xac");  // a euro sign: not in the character set
  EXPECT_TRUE(waitUntil(s, [&] { return bellCount(s) == bells + 1; })) << "refused with a beep";
  // The beep may come before other output for the same key, so the answer is read after the output
  // has come to rest.
  settle(s);
  EXPECT_EQ(answerOnRow(s, 15), "23é") << dumpScreen(s);
}

TEST(ShellEndToEnd, RefusesATerminalItCannotDrive) {
  const struct {
    const char* name;
    // An entry for the child's environment. "TERM=" sets it to the empty string, while the bare
    // name stands for the variable being unset; both must give the same message.
    const char* variable;
    const char* message;
  } cases[] = {
      {"TERM=dumb", "TERM=dumb", "TERM is \"dumb\""},
      {"TERM empty", "TERM=", "TERM is not set"},
      {"TERM unset", "TERM", "TERM is not set"},
  };
  for (const auto& testCase : cases) {
    PtyOptions options;
    options.environment = {testCase.variable};
    Menu m(options);
    PtySession& s = m.session;
    // The prompt is not waited for here: the program has to end by itself, without a key.
    ASSERT_TRUE(waitForExit(s)) << testCase.name << "\n" << dumpScreen(s);
    EXPECT_EQ(s.exitStatus, 1) << testCase.name;
    EXPECT_TRUE(waitForText(s, "qexupdate needs a terminal that can move the cursor; TERM is "))
        << testCase.name << "\n"
        << dumpScreen(s);
    EXPECT_TRUE(waitForText(s, testCase.message)) << testCase.name << "\n" << dumpScreen(s);
    EXPECT_TRUE(terminalInNormalMode(s)) << testCase.name;
  }
}

// Starts the program with posix_spawn instead of a PtySession, since the point is to have no
// terminal: standard input is /dev/null, and standard output and error share one pipe.
TEST(ShellEndToEnd, RefusesToRunWithoutATerminal) {
  TempDir dir;
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, out[1], 2);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  // A named string, because argv needs a pointer to writable characters that stays valid through
  // the spawn.
  std::string program = QEXUPDATE_BIN;
  char* argv[] = {program.data(), nullptr};
  pid_t pid = -1;
  ASSERT_EQ(posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  // The parent's copy of the write end has to go, or read would never report the end of the output
  // after the child has exited.
  close(out[1]);
  std::string text;
  char buffer[4096];
  pollfd fd{out[0], POLLIN, 0};
  // Each wait for more output lasts at most ten seconds. The loop ends at the end of the pipe, on
  // a read error or when a wait runs out.
  while (poll(&fd, 1, 10000) > 0) {
    ssize_t n = read(out[0], buffer, sizeof buffer);
    if (n <= 0) break;
    text.append(buffer, static_cast<size_t>(n));
  }
  close(out[0]);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << "status " << status;
  // Compares the full output of both streams, so even a single escape sequence sent before the
  // refusal would fail the test.
  EXPECT_EQ(text,
            "qexupdate needs a terminal: its standard input and output must both be a terminal\n");
  EXPECT_EQ(listDirectory(dir.path), "") << "nothing written";
}

TEST(ShellEndToEnd, ATooSmallTerminalWaitsForTheResize) {
  PtyOptions options;
  options.rows = 20;
  options.columns = 70;
  Menu m(options);
  PtySession& s = m.session;
  // The message gives columns before rows, 70x20, while PtyOptions and resizeSession name the rows
  // first.
  ASSERT_TRUE(waitForRow(s, 1, "qexupdate needs a terminal of at least 80x24; this one is 70x20"))
      << dumpScreen(s);
  EXPECT_TRUE(waitForRow(s, 2, "please enlarge it")) << "the message wraps at a blank\n"
                                                     << dumpScreen(s);
  // Keys typed where nothing can be seen are dropped with a beep.
  int bells = bellCount(s);
  sendKeys(s, "abc\r");
  EXPECT_TRUE(waitUntil(s, [&] { return bellCount(s) > bells; })) << "a beep";
  settle(s);
  // The message takes rows 1 and 2, so typed keys that were echoed after it would show up here or
  // break the text above.
  EXPECT_EQ(rowText(s, 3), "") << dumpScreen(s);

  resizeSession(s, 25, 80);
  ASSERT_TRUE(m.atPrompt()) << dumpScreen(s);
  EXPECT_EQ(rowText(s, 1), repeat(block, 10) + " QEX UpDate Ver. 1.5" + repeat(block, 50))
      << dumpScreen(s);
  // Had "abc" and Enter been kept, the program would have moved on to the second prompt on row 18.
  // The cursor in the first answer column shows an untouched prompt.
  EXPECT_TRUE(waitUntil(s, [&] { return cursorRow(s) == 15 && cursorColumn(s) == 25; }))
      << "the answer typed blind was dropped\n"
      << dumpScreen(s);
  EXPECT_EQ(answerOnRow(s, 15), "") << dumpScreen(s);
  // Now it is taken.
  sendKeys(s, "abc\r");
  ASSERT_TRUE(waitForRow(s, 17, "Redo from start")) << dumpScreen(s);
  EXPECT_EQ(cursorRow(s), 18);
  EXPECT_EQ(cursorColumn(s), 23);

  // A larger terminal shows the screen at its top left, and nothing beside or below it.
  resizeSession(s, 30, 100);
  // 0 makes the program draw the menu again, this time on the larger terminal.
  sendKeys(s, "0\r");
  ASSERT_TRUE(waitUntil(s, [&] { return cursorRow(s) == 15 && cursorColumn(s) == 25; }))
      << dumpScreen(s);
  settle(s);
  // The comparison is exact, so it also shows that nothing stands in columns 81 to 100.
  EXPECT_EQ(rowText(s, 24), repeat(block, 80)) << dumpScreen(s);
  EXPECT_EQ(rowText(s, 17), block + repeat(" ", 78) + block) << dumpScreen(s);
  for (int row = 26; row <= 30; ++row) EXPECT_EQ(rowText(s, row), "") << "row " << row;

  // One row below the minimum of 24 with enough columns: the height alone is enough to bring the
  // message back.
  resizeSession(s, 23, 80);
  EXPECT_TRUE(waitForRow(s, 1, "this one is 80x23")) << dumpScreen(s);
  resizeSession(s, 25, 80);
  ASSERT_TRUE(waitForRow(s, 15, "Enter your selection? ")) << dumpScreen(s);
  sendKeys(s, "4\r");
  ASSERT_TRUE(waitForExit(s)) << dumpScreen(s);
  EXPECT_EQ(s.exitStatus, 0);
}

TEST(ShellEndToEnd, TheLinuxConsoleGetsBrightColoursAsBold) {
  PtyOptions options;
  options.environment = {"TERM=linux"};
  Menu m(options);
  PtySession& s = m.session;
  ASSERT_TRUE(m.atPrompt()) << dumpScreen(s);
  settle(s);
  for (int column = 1; column <= 80; ++column) {
    // The numbers wanted are the same as in the banner test. Colours 8 to 15 are the colours 0 to
    // 7 made bright, so the title's 10 is colour 2 with the bright step of 8 added.
    int want = column >= 11 && column <= 30 ? 10 : borderColor(column);
    EXPECT_EQ(pcForegroundAt(s, 1, column), want) << "row 1, column " << column;
  }
  EXPECT_EQ(pcForegroundAt(s, 6, 4), 10);
}

// Every row of the terminal as it stands.
std::vector<std::string> allRows(PtySession& s) {
  // Index 0 holds row 1, so picture[14] in the tests below is row 15. Text alone is collected: a
  // change of colour does not make two pictures differ.
  std::vector<std::string> rows;
  for (int row = 1; row <= 25; ++row) rows.push_back(rowText(s, row));
  return rows;
}

// Types keys until the report that waits for one takes one (it drops keys for a moment).
bool endTheReport(PtySession& s) {
  // Gives up after 20 keys, about ten seconds, and returns false, which lets the caller fail with
  // a dump of the screen.
  for (int attempt = 0; attempt < 20; ++attempt) {
    sendKeys(s, "x");
    if (waitForExit(s, 500)) return true;
  }
  return false;
}

TEST(ShellEndToEnd, KeysTypedWhileTheTerminalIsTooSmallAreDroppedWithABeep) {
  const struct {
    const char* name;
    const char* keys;
  } cases[] = {
      {"4 and Enter would quit", "4\r"},
      {"1 and Enter would start an update", "1\r"},
      {"editing keys", "12\x1b[D\x7f\x1b"},
      {"an Alt key", "\x1bx"},
  };
  for (const auto& testCase : cases) {
    PtyOptions options;
    options.rows = 20;
    options.columns = 70;
    Menu m(options);
    PtySession& s = m.session;
    // Waits for the second line of the message, so that the keys are typed when the program is
    // surely in its too-small state.
    ASSERT_TRUE(waitForRow(s, 2, "please enlarge it")) << testCase.name << "\n" << dumpScreen(s);
    settle(s);
    int bells = bellCount(s);
    sendKeys(s, testCase.keys);
    // More than before, not exactly one more: a case sends several keys and the number of beeps is
    // left open.
    EXPECT_TRUE(waitUntil(s, [&] { return bellCount(s) > bells; })) << testCase.name << ": a beep\n"
                                                                    << dumpScreen(s);
    settle(s);
    // The first case would have quit the program by now if its 4 and Enter had been taken.
    EXPECT_FALSE(s.exited) << testCase.name;
    resizeSession(s, 25, 80);
    ASSERT_TRUE(m.atPrompt()) << testCase.name << "\n" << dumpScreen(s);
    settle(s);
    EXPECT_EQ(answerOnRow(s, 15), "") << testCase.name << "\n" << dumpScreen(s);
    EXPECT_EQ(cursorRow(s), 15) << testCase.name;
    EXPECT_EQ(cursorColumn(s), 25) << testCase.name;
    // Intact borders on row 17 show that no "Redo from start" was written, so no dropped key came
    // back as an answer after the resize.
    EXPECT_EQ(rowText(s, 17), block + repeat(" ", 78) + block) << testCase.name;
    // The keys typed now are taken.
    sendKeys(s, "4\r");
    EXPECT_TRUE(waitForExit(s)) << testCase.name << "\n" << dumpScreen(s);
    EXPECT_EQ(s.exitStatus, 0) << testCase.name;
  }
}

TEST(ShellEndToEnd, CtrlCEndsAtOnceWhileTheTerminalIsTooSmall) {
  PtyOptions options;
  options.rows = 20;
  options.columns = 70;
  Menu m(options);
  PtySession& s = m.session;
  ASSERT_TRUE(waitForRow(s, 2, "please enlarge it")) << dumpScreen(s);
  // Nobody can read the report or answer it on a terminal this small: the program ends at
  // once, as Ctrl-C ends it everywhere.
  sendKeys(s, "\x03");
  ASSERT_TRUE(waitForExit(s, 3000)) << dumpScreen(s);
  EXPECT_EQ(s.exitStatus, 130);
  EXPECT_TRUE(terminalInNormalMode(s));
}

// Another program writes over the picture (and leaves the terminal drawing lines in place of
// letters); Ctrl-L clears the terminal and draws the screen again, and types nothing.
TEST(ShellEndToEnd, CtrlLRepaintsOverAnotherProgramsText) {
  Menu m;
  PtySession& s = m.session;
  ASSERT_TRUE(m.atPrompt()) << dumpScreen(s);
  // Leaves a half-typed answer, so that the repaint has to restore the edited text and the cursor
  // as well as the fixed picture.
  sendKeys(s, "12");
  ASSERT_TRUE(waitUntil(s, [&] { return answerOnRow(s, 15) == "12"; })) << dumpScreen(s);
  settle(s);
  std::vector<std::string> picture = allRows(s);
  // Goes to the emulated terminal as if another program had written it, so the program under test
  // does not know about it. The text lands on rows 10 and 1, and the line feeds from row 25 scroll
  // the picture up.
  feedTerminal(s, "\x1b[10;5Hsomeone else's text\x1b[1;1Hover the banner\x1b[25;1H\r\n\n\x1b(0");
  // Guards the check below: if the stray text had changed nothing, the comparison after Ctrl-L
  // would pass without any repaint.
  ASSERT_NE(allRows(s), picture) << "the stray text shows\n" << dumpScreen(s);
  sendKeys(s, "\x0c");
  EXPECT_TRUE(waitUntil(s, [&] { return allRows(s) == picture; })) << dumpScreen(s);
  EXPECT_EQ(cursorRow(s), 15);
  // Two typed characters after column 25.
  EXPECT_EQ(cursorColumn(s), 27);
  // allRows compares text alone, so two colours are sampled here: the title and the left border,
  // where borderColor(10) = 330 % 15 + 1 = 1.
  EXPECT_EQ(pcForegroundAt(s, 1, 11), 10) << "colours are drawn again too";
  EXPECT_EQ(pcForegroundAt(s, 10, 1), borderColor(10));
  // The 3 has to join the earlier 12. A Ctrl-L taken as input, or an answer lost in the repaint,
  // would give something other than "123".
  sendKeys(s, "3");
  EXPECT_TRUE(waitUntil(s, [&] { return answerOnRow(s, 15) == "123"; }))
      << "Ctrl-L went into no answer\n"
      << dumpScreen(s);
}

// Ctrl-Z or SIGTSTP: the terminal is given back (normal mode, colours reset, cursor shown
// below the picture) and the program stops; SIGCONT takes the terminal back and draws the
// whole screen over whatever the shell wrote meanwhile.
TEST(ShellEndToEnd, SuspendGivesTheTerminalBackAndContinuingRedraws) {
  const struct {
    const char* name;
    bool typed;  // Ctrl-Z typed, else SIGTSTP sent
  } cases[] = {{"Ctrl-Z", true}, {"SIGTSTP", false}};
  for (const auto& testCase : cases) {
    PtyOptions options;
    options.jobControl = true;
    Menu m(options);
    PtySession& s = m.session;
    ASSERT_TRUE(m.atPrompt()) << testCase.name << "\n" << dumpScreen(s);
    sendKeys(s, "12");
    ASSERT_TRUE(waitUntil(s, [&] { return answerOnRow(s, 15) == "12"; })) << dumpScreen(s);
    settle(s);
    std::vector<std::string> picture = allRows(s);
    if (testCase.typed)
      sendKeys(s, "\x1a");
    else
      kill(s.programPid, SIGTSTP);
    // The checks below describe the terminal as the shell would find it, which holds from the
    // moment the program has really stopped.
    ASSERT_TRUE(waitUntil(s, [&] { return programStopped(s); })) << testCase.name << ": stopped\n"
                                                                 << dumpScreen(s);
    settle(s);
    EXPECT_TRUE(terminalInNormalMode(s)) << testCase.name;
    EXPECT_TRUE(colorsReset(s)) << testCase.name;
    EXPECT_TRUE(cursorVisible(s)) << testCase.name;
    EXPECT_EQ(cursorRow(s), 25) << testCase.name << "\n" << dumpScreen(s);
    EXPECT_EQ(cursorColumn(s), 1) << testCase.name;
    // picture[14] is the old row 15, now on row 14: giving the terminal back moves the picture up
    // one line to leave a free row for the shell.
    EXPECT_EQ(rowText(s, 14), picture[14]) << testCase.name << ": a line below the picture\n"
                                           << dumpScreen(s);
    // Plays the part of the shell: its lines scroll and overwrite the picture, so an equal picture
    // afterwards can come only from a full redraw.
    feedTerminal(s, "[1]+  Stopped                 qexupdate\r\n$ fg\r\nqexupdate\r\n");
    kill(s.programPid, SIGCONT);
    EXPECT_TRUE(waitUntil(s, [&] { return allRows(s) == picture; }))
        << testCase.name << ": drawn again\n"
        << dumpScreen(s);
    EXPECT_EQ(cursorRow(s), 15) << testCase.name;
    EXPECT_EQ(cursorColumn(s), 27) << testCase.name;
    EXPECT_FALSE(terminalInNormalMode(s)) << testCase.name << ": raw again";
    EXPECT_FALSE(programStopped(s)) << testCase.name;
    // The answer goes on where it was.
    sendKeys(s,
             "\x7f\x7f"
             "4\r");
    // The two Backspaces erase the 12 typed before the stop, and 4 with Enter quits. Status 0
    // therefore shows that the editor kept its text and cursor through the stop.
    ASSERT_TRUE(waitForExit(s)) << testCase.name << "\n" << dumpScreen(s);
    EXPECT_EQ(s.exitStatus, 0) << testCase.name;
    EXPECT_EQ(rowText(s, 23), "  ALL DONE....") << testCase.name << "\n" << dumpScreen(s);
  }
}

// A command that runs for seconds without a word: what the screen says is on the terminal
// while it runs, and a resize meanwhile draws it again at once.
TEST(ShellEndToEnd, TheScreenShowsWhileASlowCommandRunsAndFollowsAResize) {
  const struct {
    const char* name;
    // For the first case, 1 with Enter followed by seven bare Enters, which accept the defaults of
    // the update's questions up to the memory type.
    const char* keys;
    const char* slowCommand;  // how the command line the interpreter gets starts
    int row;
    const char* text;
  } cases[] = {
      {"the directory listing", "1\r\r\r\r\r\r\r\r", "command", 11, "( Searching Directories )"},
      {"deleting the temporary files", "4\r", "del", 22, "DELETING TEMPORARY FILES"},
  };
  for (const auto& testCase : cases) {
    // Menu is not used here, because the input files and the interpreter script have to be in the
    // folder before the program starts.
    TempDir dir;
    writeFileBytes("DIRLIST", ".\r\n");
    writeFileBytes("MASTER.DIR", "");
    std::string interpreter = dir.path + "/slow.sh";
    // The script looks at its second argument, the command line. If that starts with slowCommand
    // it creates the file "started" and turns into a 60-second sleep; for other commands it ends
    // at once with success, so the job gets as far as the slow one.
    writeFileBytes(interpreter, std::string("#!/bin/sh\ncase \"$2\" in\n  ") +
                                    testCase.slowCommand + "*) touch \"" + dir.path +
                                    "/started\"; exec sleep 60;;\n" + "esac\nexit 0\n");
    // The program has to be able to run the script, so it needs the execute permission.
    chmod(interpreter.c_str(), 0755);
    PtyOptions options;
    options.environment = {"COMSPEC=" + interpreter};
    PtySession s = startSession(inDirectory(options, dir.path));
    ASSERT_TRUE(waitForRow(s, 15, "Enter your selection? ")) << testCase.name;
    sendKeys(s, testCase.keys);
    // The file "started" proves that the slow command is running. Without this wait the text could
    // be seen before the command began, which would show nothing about the time during it.
    ASSERT_TRUE(waitUntil(s, [&] { return fileExists(dir.path + "/started"); }))
        << testCase.name << "\n"
        << dumpScreen(s);
    // Three seconds against a sleep of sixty: the text has to come while the command is still
    // running.
    EXPECT_TRUE(waitForRow(s, testCase.row, testCase.text, 3000))
        << testCase.name << ": shown while the command runs\n"
        << dumpScreen(s);
    resizeSession(s, 20, 70);
    EXPECT_TRUE(waitForRow(s, 1, "this one is 70x20", 3000)) << testCase.name << "\n"
                                                             << dumpScreen(s);
    resizeSession(s, 25, 80);
    EXPECT_TRUE(waitForRow(s, testCase.row, testCase.text, 3000))
        << testCase.name << ": drawn again after the resize\n"
        << dumpScreen(s);
    EXPECT_EQ(rowText(s, 1).find("this one is"), std::string::npos) << testCase.name;
    // Ends the job without sitting out the sleep. The report still waits for a key, as it does at
    // the prompt.
    sendKeys(s, "\x03");
    ASSERT_TRUE(waitForText(s, "Hit any key to return to system")) << testCase.name << "\n"
                                                                   << dumpScreen(s);
    ASSERT_TRUE(endTheReport(s)) << testCase.name << "\n" << dumpScreen(s);
  }
}

// The border ripples through the colours in five passes, each one a frame of its own on the
// terminal: replayed byte by byte, the output shows each pass's border complete, in order.
TEST(ShellEndToEnd, TheBannerRipplesInFiveFrames) {
  Menu m;
  PtySession& s = m.session;
  ASSERT_TRUE(m.atPrompt()) << dumpScreen(s);
  settle(s);
  // The recorded output of the program, replayed below into a second emulator. The session's own
  // screen holds the final picture alone, and the passes before it have been painted over.
  const std::string& bytes = transcript(s);
  VTerm* vt = vterm_new(25, 80);
  vterm_set_utf8(vt, 1);
  VTermScreen* screen = vterm_obtain_screen(vt);
  vterm_screen_reset(screen, 1);
  // Terminals number the colours with red as 1 and blue as 4, the PC the other way round, so the
  // lowest and highest of the three bits trade places. Index 9, bright red, becomes 4 + 8 = 12.
  constexpr int ansiToPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  auto colourAt = [&](int row, int column) {
    VTermScreenCell cell;
    vterm_screen_get_cell(screen, VTermPos{row - 1, column - 1}, &cell);
    // A cell still in the default colour gives -1, which matches no border colour, since those run
    // from 1 to 15.
    if (!VTERM_COLOR_IS_INDEXED(&cell.fg)) return -1;
    int index = cell.fg.indexed.idx;
    return ansiToPc[index & 7] + (index & 8);
  };
  // Step x of pass k draws column x of rows 1 and 24 and, up to 24, row x of columns 1
  // and 80; a cell keeps the colour of the last step that drew it.
  auto passColour = [](int pass, int row, int column) {
    // Corners and the ends of the sides lie on two lines, so the later step wins: row 24, column 1
    // is drawn at steps 1 and 24 and keeps 24, which in pass 1 gives colour 24 % 15 + 1 = 10.
    int last = 0;
    if (row == 1 || row == 24) last = column;
    if (column == 1 || column == 80) last = std::max(last, row);
    return (80 * (pass - 1) + last) % 15 + 1;
  };
  auto showsPass = [&](int pass) {
    // The bottom-right corner is drawn by the last step of a pass. Testing it first rules out an
    // unfinished pass quickly, which matters because this runs after each byte.
    if (colourAt(24, 80) != passColour(pass, 24, 80)) return false;
    // Row 1 is compared over its full width, so the fifth pass has to be seen before the title is
    // written: the title's colour 10 in column 11 differs from the 2 that pass 5 leaves there.
    for (int row = 1; row <= 24; ++row)
      for (int column = 1; column <= 80; ++column)
        if ((row == 1 || row == 24 || column == 1 || column == 80) &&
            colourAt(row, column) != passColour(pass, row, column))
          return false;
    return true;
  };
  int passesSeen = 0;
  // Fed one byte at a time, so that the moment between the end of one pass and the first changed
  // cell of the next is not skipped.
  for (char byte : bytes) {
    vterm_input_write(vt, &byte, 1);
    // Looks for the next pass in turn and no other. Order matters because colours recur: the
    // bottom-right corner goes through 6, 11, 1, 6, 11, and passes 4 and 5 look like passes 1 and
    // 2.
    if (passesSeen < 5 && showsPass(passesSeen + 1)) ++passesSeen;
  }
  // Frees the screen obtained from it as well, so colourAt and showsPass must not be called after
  // this.
  vterm_free(vt);
  EXPECT_EQ(passesSeen, 5) << "passes shown whole, in order";
}

// On a terminal that draws ■ and the other characters of ambiguous width two columns wide,
// the title, the menu and the border's far side stay where they belong.
TEST(ShellEndToEnd, ATerminalDrawingAmbiguousCharactersWideKeepsEveryCellInPlace) {
  PtyOptions options;
  options.ambiguousWide = true;
  Menu m(options);
  PtySession& s = m.session;
  ASSERT_TRUE(m.atPrompt()) << dumpScreen(s);
  settle(s);
  // Pins row 1 to the known text first; the loop below shows only that two readings of the same
  // terminal agree.
  EXPECT_EQ(wideRowText(s, 1), repeat(block, 10) + " QEX UpDate Ver. 1.5" + repeat(block, 50));
  for (int row = 1; row <= 25; ++row)
    EXPECT_EQ(wideRowText(s, row), rowText(s, row)) << "row " << row;
  // A typed answer is drawn as a small change and not as a whole picture, so row 15 is checked
  // again after it.
  sendKeys(s, "12");
  ASSERT_TRUE(waitUntil(s, [&] { return answerOnRow(s, 15) == "12"; })) << dumpScreen(s);
  settle(s);
  EXPECT_EQ(wideRowText(s, 15), rowText(s, 15));
}

// Alt and a letter is no key for an answer (Esc alone clears it); Ctrl-A, Ctrl-E, Ctrl-U and
// Ctrl-K move to the start and the end and delete to the start and to the end.
TEST(ShellEndToEnd, LineEditingWithAltAndControlKeys) {
  Menu m;
  PtySession& s = m.session;
  ASSERT_TRUE(m.atPrompt()) << dumpScreen(s);
  const struct {
    const char* name;
    // Where a digit follows an escape the literal is split in two: "\x1b5" in one piece would be
    // read as a single hexadecimal number.
    const char* keys;
    const char* answer;
    // In the Ctrl-U step two Left keys move from column 29 to 27 first, so "ab" is deleted, "cd"
    // stays and the cursor goes back to 25.
    int cursor;  // column; the answer starts in column 25
  } steps[] = {
      {"typed", "abcd", "abcd", 29},
      {"Alt and a letter leaves the answer", "\x1bx", "abcd", 29},
      {"Alt and a digit",
       "\x1b"
       "5",
       "abcd", 29},
      {"Ctrl-A to the start", "\x01", "abcd", 25},
      {"Ctrl-E to the end", "\x05", "abcd", 29},
      {"Ctrl-U deletes to the start", "\x1b[D\x1b[D\x15", "cd", 25},
      {"typing goes on", "xy", "xycd", 27},
      {"Ctrl-K deletes to the end", "\x0b", "xy", 27},
      {"Esc alone still clears", "\x1b", "", 25},
  };
  // The Alt steps expect an unchanged answer, so a letter or digit that was taken after all shows
  // at the latest in the step that follows them.
  for (const auto& step : steps) {
    sendKeys(s, step.keys);
    EXPECT_TRUE(waitUntil(s,
                          [&] {
                            return answerOnRow(s, 15) == step.answer && cursorRow(s) == 15 &&
                                   cursorColumn(s) == step.cursor;
                          }))
        << step.name << ": answer \"" << answerOnRow(s, 15) << "\", cursor column "
        << cursorColumn(s) << "\n"
        << dumpScreen(s);
  }
}

// A terminal of 24 rows, the size most terminals start at, shows the whole program: the
// banner's frame ends in its bottom-right corner and nothing ever scrolls, up to the quit.
// One row fewer is refused as too small.
TEST(ShellEndToEnd, RunsOnATerminalOfTwentyFourRows) {
  PtyOptions options;
  options.rows = 24;
  options.columns = 80;
  Menu m(options);
  PtySession& s = m.session;
  ASSERT_TRUE(m.atPrompt()) << dumpScreen(s);
  settle(s);
  EXPECT_EQ(rowText(s, 1), repeat(block, 10) + " QEX UpDate Ver. 1.5" + repeat(block, 50))
      << dumpScreen(s);
  EXPECT_EQ(rowText(s, 24), repeat(block, 80)) << dumpScreen(s);
  EXPECT_EQ(pcForegroundAt(s, 24, 80), borderColor(80)) << "the bottom-right corner";
  // Writing into the last column of the last row is what could push the picture up a line here, as
  // there is no spare row 25 below the frame.
  EXPECT_EQ(scrolledLines(s), 0) << dumpScreen(s);
  sendKeys(s, "4\r");
  ASSERT_TRUE(waitForExit(s)) << dumpScreen(s);
  EXPECT_EQ(s.exitStatus, 0);
  EXPECT_EQ(rowText(s, 23), "  ALL DONE....") << dumpScreen(s);
  EXPECT_EQ(cursorRow(s), 24) << dumpScreen(s);
  // Checked again after the exit, because the closing words and the final cursor move to row 24
  // could scroll as well.
  EXPECT_EQ(scrolledLines(s), 0) << dumpScreen(s);

  // A copy with a single field changed, so the width stays at the accepted 80 and the height alone
  // causes the refusal.
  PtyOptions smaller = options;
  smaller.rows = 23;
  Menu refused(smaller);
  EXPECT_TRUE(waitForRow(refused.session, 1,
                         "qexupdate needs a terminal of at least 80x24; this one is 80x23"))
      << dumpScreen(refused.session);
}

}  // namespace
