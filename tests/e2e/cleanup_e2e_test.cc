// Quitting at the first menu: the cleanup runs through the real doscmd and leaves its last
// screen on the terminal.
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cstdlib>
#include <set>
#include <string>

#include "tests/support/pty_session.h"
#include "tests/support/test_program.h"

namespace {

// The names created in a watched directory, from the events queued so far.
std::set<std::string> namesCreated(int watch) {
  std::set<std::string> names;
  alignas(inotify_event) char buffer[8192];
  ssize_t n;
  while ((n = read(watch, buffer, sizeof buffer)) > 0) {
    for (char* at = buffer; at < buffer + n;) {
      auto* event = reinterpret_cast<inotify_event*>(at);
      if ((event->mask & IN_CREATE) && event->len > 0) names.insert(event->name);
      at += sizeof(inotify_event) + event->len;
    }
  }
  return names;
}

TEST(CleanupEndToEnd, QuittingAtTheFirstMenuLeavesAnEmptyDirectory) {
  TempDir dir;
  unsetenv("COMSPEC");
  PtyOptions options;
  options.directory = dir.path;
  int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(inotify_add_watch(watch, dir.path.c_str(), IN_CREATE), 0);
  PtySession session = startSession(options);
  ASSERT_TRUE(waitForRow(session, 15, "Enter your selection?")) << dumpScreen(session);
  sendKeys(session, "4\r");
  ASSERT_TRUE(waitForExit(session)) << dumpScreen(session);
  settle(session);
  EXPECT_EQ(session.exitStatus, 0);
  EXPECT_EQ(listDirectory(dir.path), "");
  EXPECT_EQ(namesCreated(watch), std::set<std::string>{"NULL"});
  close(watch);
  EXPECT_EQ(rowText(session, 23), "  ALL DONE....") << dumpScreen(session);
  for (int row = 1; row <= 22; ++row)
    EXPECT_EQ(rowText(session, row), "") << "row " << row << "\n" << dumpScreen(session);
  EXPECT_EQ(foregroundAt(session, 23, 3), 5);
  EXPECT_EQ(cursorRow(session), 24);
  EXPECT_EQ(cursorColumn(session), 1);
}

}  // namespace
