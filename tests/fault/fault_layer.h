/* The record the fault layer shares between every process of one run and the test that
   reads it: the event counters, the log of the events counted and the one that took the fault.
   Included by the preload layer (C) and by the fault loop (C++). */
#ifndef QEX_TESTS_FAULT_FAULT_LAYER_H
#define QEX_TESTS_FAULT_FAULT_LAYER_H

#include <stdint.h>

/* The file holding the shared record; without it the layer counts nothing. */
#define FAULT_SHARED_VARIABLE "QEXFAULT_SHARED"
/* What to do at the chosen event: "kill", "enospc" or "eio" at a write, "eacces" at an open,
   "stateio" at a stat, "direio" at a folder read, "closeeio" at a close (the file is closed,
   the call reports EIO), "killjob" to SIGKILL qexupdate itself at the chosen call of any kind,
   whichever process makes it, "torn" at a write: half of it goes out and the process's next
   write to that file fails with ENOSPC (a disk that fills part way), after which every
   ftruncate of the process fails with EIO (the cut back fails as well), "signaljob" at the
   chosen call of any kind: SIGHUP, SIGINT and SIGQUIT to qexupdate and to the process making
   the call (a session that ends, a Ctrl-C meant for another job), "enolck": every flock
   fails with ENOLCK (a file system without locks; FAULT_AT is not needed). Unset, the layer
   counts and logs only. */
#define FAULT_KIND_VARIABLE "QEXFAULT_KIND"
/* The 1-based number of the event to fault, counted across all processes of the run: among
   the events of its kind, or among all calls for "killjob". */
#define FAULT_AT_VARIABLE "QEXFAULT_AT"
/* The event kind to log (one of the letters below, or 'a' for every call); unset, all are
   logged. A big library makes more events than the log holds, so a loop logs its own kind. */
#define FAULT_LOG_VARIABLE "QEXFAULT_LOG"

/* Set for the update that follows a killed job at once: its processes only count their calls
   (as secondCalls), so that a command the killed job left running can be held until this
   update has come as far as the killed one had. */
#define FAULT_SECOND_VARIABLE "QEXFAULT_SECOND"

/* A hold, independent of the record: the first write to this file (as the layer names
   targets, relative to the working directory) waits until the terminal on standard input
   has a key pending, so a test can make a key arrive at a known point of a step. */
#define FAULT_HOLD_VARIABLE "QEXFAULT_HOLD"
/* A file the layer creates when the hold begins, for the test to wait on. */
#define FAULT_HELD_VARIABLE "QEXFAULT_HELD"

enum {
  faultEventWrite = 'w',
  faultEventOpen = 'o',
  faultEventStat = 's',
  faultEventDirectory = 'd',
  faultEventClose = 'c',
  faultEventAny = 'a'
};
enum { faultLoggedEvents = 32768, faultTextSize = 96 };

struct FaultEvent {
  int32_t pid;
  int32_t kind;                /* one of the event letters */
  uint64_t number;             /* its number among the events of its kind */
  uint64_t call;               /* its number among all calls */
  char command[faultTextSize]; /* the process: program name and arguments */
  char target[faultTextSize];  /* the file, relative to the working directory if inside */
};

struct FaultShared {
  uint64_t writes; /* counted writes so far, all processes together */
  uint64_t opens;
  uint64_t stats;
  uint64_t directoryReads;
  uint64_t closes;
  uint64_t calls;       /* all of the above together */
  uint64_t secondCalls; /* the calls of the update that follows a killed job */
  uint32_t secondEnded; /* 1 once that update's qexupdate has ended */
  int32_t jobPid;       /* qexupdate's process, once it has started */
  int32_t killed;       /* the process "killjob" sent its SIGKILL to */
  uint32_t fired;       /* 1 once the fault has been applied */
  uint32_t logged;      /* entries of events[] claimed (may exceed faultLoggedEvents) */
  struct FaultEvent hit;
  struct FaultEvent events[faultLoggedEvents];
};

#endif
