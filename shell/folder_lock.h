// One job at a time in a folder: the update works with fixed file names in the current
// folder, so two updates at once (a scheduled run meeting an interactive one) would mix
// their work files. Every job holds an advisory lock on the folder itself while it works.
#pragma once
#include "shell/program.h"

inline constexpr const char* folderLockedMessage = "Another update is running in this folder";
inline constexpr const char* noLocksMessage = "This folder's file system does not support locks";

// Takes the lock on the current folder, or fails with "Another update is running in this
// folder" when another process holds it, and with noLocksMessage, naming the folder, where
// the file system keeps no locks. A job started inside another (the cleanup of an
// update) shares the lock it already holds.
void lockFolder(Program& p);
// Lets the lock go once the outermost job that took it is done.
void unlockFolder(Program& p);
