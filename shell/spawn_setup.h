// How this program starts the print spooler (a command starts as base/start_child says): directly,
// with an argument vector, never through a shell; with default signal handling and nothing
// blocked, whatever this program set up for its terminal; in a process group of its own, so
// that a break ends it and everything it started.
#pragma once
#include <spawn.h>

struct SpawnSetup {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  SpawnSetup();
  ~SpawnSetup();
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
};

// Sets the default signal handling, the empty signal mask and the child's own group.
void startInOwnProcessGroup(SpawnSetup& setup);
