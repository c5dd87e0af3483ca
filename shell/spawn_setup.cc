/*
 * Ties the lifetime of posix_spawn's file actions and attributes to one object, whose attributes
 * startInOwnProcessGroup then fills in before the spawn.
 */
#include "shell/spawn_setup.h"

#include <signal.h>

#include <initializer_list>

#include "base/start_child.h"

SpawnSetup::SpawnSetup() {
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attributes);
}

SpawnSetup::~SpawnSetup() {
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
}

void startInOwnProcessGroup(SpawnSetup& setup) {
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  // An ignored signal stays ignored across exec, so SIGPIPE needs resetting here; those ignored
  // from the start are left out.
  for (int signal :
       {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGTSTP, SIGTTIN, SIGTTOU, SIGWINCH, SIGCHLD})
    if (!ignoredFromStart(signal)) sigaddset(&defaults, signal);
  posix_spawnattr_setsigmask(&setup.attributes, &none);
  posix_spawnattr_setsigdefault(&setup.attributes, &defaults);
  // Group 0 makes the child's own pid its group id.
  posix_spawnattr_setpgroup(&setup.attributes, 0);
  // posix_spawn disregards the values set above unless their flags are given.
  posix_spawnattr_setflags(&setup.attributes,
                           POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
}
