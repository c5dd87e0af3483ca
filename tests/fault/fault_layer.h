/* The record the fault layer shares between every process of one run and the test that
   reads it: two event counters, the log of the events counted and the one that took the fault.
   Included by the preload layer (C) and by the fault loop (C++). */
#ifndef QEX_TESTS_FAULT_FAULT_LAYER_H
#define QEX_TESTS_FAULT_FAULT_LAYER_H

#include <stdint.h>

/* The file holding the shared record; without it the layer only passes calls through. */
#define FAULT_SHARED_VARIABLE "QEXFAULT_SHARED"
/* What to do at the chosen event: "kill", "enospc" or "eio" at a write, "eacces" at an open.
   Unset, the layer counts and logs only. */
#define FAULT_KIND_VARIABLE "QEXFAULT_KIND"
/* The 1-based number of the event to fault, counted across all processes of the run. */
#define FAULT_AT_VARIABLE "QEXFAULT_AT"

enum { faultEventWrite = 'w', faultEventOpen = 'o' };
enum { faultLoggedEvents = 2048, faultTextSize = 120 };

struct FaultEvent {
  int32_t pid;
  int32_t kind;                /* faultEventWrite or faultEventOpen */
  uint64_t number;             /* its number among the events of its kind */
  char command[faultTextSize]; /* the process: program name and arguments */
  char target[faultTextSize];  /* the file, relative to the working directory if inside */
};

struct FaultShared {
  uint64_t writes; /* counted writes so far, all processes together */
  uint64_t opens;
  uint32_t fired;  /* 1 once the fault has been applied */
  uint32_t logged; /* entries of events[] claimed (may exceed faultLoggedEvents) */
  struct FaultEvent hit;
  struct FaultEvent events[faultLoggedEvents];
};

#endif
