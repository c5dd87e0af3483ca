/* A preloaded file layer for the fault loop: counts the writes to regular files and the opens
   of paths in the working directory across every process of a run, and at the chosen event
   kills the process or fails the call. Without its environment it only passes calls on.
   opendir and fopen count as opens: libc opens for them inside itself, out of our reach. */
#define _GNU_SOURCE
#include "tests/fault/fault_layer.h"

#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

enum Action { actNone, actKill, actEnospc, actEio, actEacces };

static struct FaultShared* shared; /* null: the layer is inert */
static enum Action action = actNone;
static uint64_t faultAt;
static char command[faultTextSize];

/* The next definition of a symbol we stand in front of: libc's, or the sanitizer's
   interceptor in a sanitizer build. */
#define REAL(name)                      \
  static __typeof__(name)* real_##name; \
  if (!real_##name) real_##name = (__typeof__(name)*)dlsym(RTLD_NEXT, #name);

static void describeCommand(int argc, char** argv) {
  size_t used = 0;
  for (int i = 0; i < argc && used + 1 < sizeof command; ++i) {
    const char* word = argv[i];
    if (i == 0 && strrchr(word, '/')) word = strrchr(word, '/') + 1;
    int n = snprintf(command + used, sizeof command - used, "%s%s", i ? " " : "", word);
    if (n < 0) break;
    used += (size_t)n;
  }
}

/* glibc hands the program's arguments to constructors of shared objects too. */
__attribute__((constructor)) static void startLayer(int argc, char** argv, char** envp) {
  (void)envp;
  const char* path = getenv(FAULT_SHARED_VARIABLE);
  if (!path || !*path) return;
  /* Raw system calls: our own plumbing is neither counted nor seen by a sanitizer that may
     not have finished starting. */
  int fd = (int)syscall(SYS_openat, AT_FDCWD, path, O_RDWR | O_CLOEXEC);
  if (fd < 0) return;
  void* map = (void*)syscall(SYS_mmap, NULL, sizeof(struct FaultShared), PROT_READ | PROT_WRITE,
                             MAP_SHARED, fd, 0);
  syscall(SYS_close, fd);
  if (map == MAP_FAILED) return;
  describeCommand(argc, argv);
  const char* kind = getenv(FAULT_KIND_VARIABLE);
  const char* at = getenv(FAULT_AT_VARIABLE);
  if (kind && at) {
    faultAt = strtoull(at, NULL, 10);
    if (strcmp(kind, "kill") == 0) action = actKill;
    if (strcmp(kind, "enospc") == 0) action = actEnospc;
    if (strcmp(kind, "eio") == 0) action = actEio;
    if (strcmp(kind, "eacces") == 0) action = actEacces;
  }
  shared = map;
}

/* An absolute path shown relative to the working directory when it lies inside it. */
static void relativeTarget(char* target) {
  char cwd[PATH_MAX];
  if (target[0] != '/' || !getcwd(cwd, sizeof cwd)) return;
  size_t length = strlen(cwd);
  if (strncmp(target, cwd, length) == 0 && target[length] == '/')
    memmove(target, target + length + 1, strlen(target + length + 1) + 1);
}

static void record(struct FaultEvent* event, int kind, uint64_t number, const char* target) {
  event->pid = (int32_t)getpid();
  event->kind = kind;
  event->number = number;
  snprintf(event->command, sizeof event->command, "%s", command);
  snprintf(event->target, sizeof event->target, "%s", target);
}

/* Counts one event, logs it and applies the fault when it is the chosen one. Returns 0 to go
   on with the call, or -1 with errno set to fail it. */
static int countEvent(int kind, uint64_t* counter, const char* target) {
  uint64_t number = __atomic_add_fetch(counter, 1, __ATOMIC_SEQ_CST);
  uint32_t slot = __atomic_fetch_add(&shared->logged, 1, __ATOMIC_SEQ_CST);
  if (slot < faultLoggedEvents) record(&shared->events[slot], kind, number, target);
  if (number != faultAt) return 0;
  int applies =
      kind == faultEventOpen ? action == actEacces : action != actNone && action != actEacces;
  if (!applies) return 0;
  record(&shared->hit, kind, number, target);
  __atomic_store_n(&shared->fired, 1, __ATOMIC_SEQ_CST);
  switch (action) {
    case actKill:
      kill(getpid(), SIGKILL);
      break;
    case actEnospc:
      errno = ENOSPC;
      return -1;
    case actEio:
      errno = EIO;
      return -1;
    case actEacces:
      errno = EACCES;
      return -1;
    case actNone:
      break;
  }
  return 0;
}

/* Terminals, pipes and devices are not the files an update leaves behind. */
static int beforeWrite(int fd) {
  if (!shared) return 0;
  struct stat info;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return 0;
  char link[64], target[PATH_MAX];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  ssize_t n = readlink(link, target, sizeof target - 1);
  target[n > 0 ? n : 0] = '\0';
  relativeTarget(target);
  return countEvent(faultEventWrite, &shared->writes, target);
}

/* Only paths of the run count: relative ones and those under the working directory, not
   /dev/null, /proc or the libraries the loader maps. */
static int beforeOpen(const char* path) {
  if (!shared || !path) return 0;
  if (path[0] == '/') {
    char cwd[PATH_MAX];
    if (!getcwd(cwd, sizeof cwd)) return 0;
    size_t length = strlen(cwd);
    if (strncmp(path, cwd, length) != 0 || (path[length] != '/' && path[length] != '\0')) return 0;
  }
  char target[PATH_MAX];
  snprintf(target, sizeof target, "%s", path);
  relativeTarget(target);
  return countEvent(faultEventOpen, &shared->opens, target);
}

static int takesMode(int flags) {
  return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE;
}

#define MODE_ARGUMENT(flags)          \
  mode_t mode = 0;                    \
  if (takesMode(flags)) {             \
    va_list rest;                     \
    va_start(rest, flags);            \
    mode = (mode_t)va_arg(rest, int); \
    va_end(rest);                     \
  }

ssize_t write(int fd, const void* bytes, size_t count) {
  REAL(write);
  if (beforeWrite(fd) != 0) return -1;
  return real_write(fd, bytes, count);
}

ssize_t writev(int fd, const struct iovec* pieces, int count) {
  REAL(writev);
  if (beforeWrite(fd) != 0) return -1;
  return real_writev(fd, pieces, count);
}

ssize_t pwrite(int fd, const void* bytes, size_t count, off_t offset) {
  REAL(pwrite);
  if (beforeWrite(fd) != 0) return -1;
  return real_pwrite(fd, bytes, count, offset);
}

ssize_t pwrite64(int fd, const void* bytes, size_t count, off64_t offset) {
  REAL(pwrite64);
  if (beforeWrite(fd) != 0) return -1;
  return real_pwrite64(fd, bytes, count, offset);
}

ssize_t pwritev(int fd, const struct iovec* pieces, int count, off_t offset) {
  REAL(pwritev);
  if (beforeWrite(fd) != 0) return -1;
  return real_pwritev(fd, pieces, count, offset);
}

ssize_t pwritev2(int fd, const struct iovec* pieces, int count, off_t offset, int flags) {
  REAL(pwritev2);
  if (beforeWrite(fd) != 0) return -1;
  return real_pwritev2(fd, pieces, count, offset, flags);
}

int open(const char* path, int flags, ...) {
  MODE_ARGUMENT(flags);
  REAL(open);
  if (beforeOpen(path) != 0) return -1;
  return real_open(path, flags, mode);
}

int open64(const char* path, int flags, ...) {
  MODE_ARGUMENT(flags);
  REAL(open64);
  if (beforeOpen(path) != 0) return -1;
  return real_open64(path, flags, mode);
}

int openat(int directory, const char* path, int flags, ...) {
  MODE_ARGUMENT(flags);
  REAL(openat);
  if (beforeOpen(path) != 0) return -1;
  return real_openat(directory, path, flags, mode);
}

int openat64(int directory, const char* path, int flags, ...) {
  MODE_ARGUMENT(flags);
  REAL(openat64);
  if (beforeOpen(path) != 0) return -1;
  return real_openat64(directory, path, flags, mode);
}

/* What a build with fortified sources calls for open without a mode. */
int __open_2(const char* path, int flags) {
  REAL(__open_2);
  if (beforeOpen(path) != 0) return -1;
  return real___open_2(path, flags);
}

int __open64_2(const char* path, int flags) {
  REAL(__open64_2);
  if (beforeOpen(path) != 0) return -1;
  return real___open64_2(path, flags);
}

int __openat_2(int directory, const char* path, int flags) {
  REAL(__openat_2);
  if (beforeOpen(path) != 0) return -1;
  return real___openat_2(directory, path, flags);
}

int __openat64_2(int directory, const char* path, int flags) {
  REAL(__openat64_2);
  if (beforeOpen(path) != 0) return -1;
  return real___openat64_2(directory, path, flags);
}

int creat(const char* path, mode_t mode) {
  REAL(creat);
  if (beforeOpen(path) != 0) return -1;
  return real_creat(path, mode);
}

int creat64(const char* path, mode_t mode) {
  REAL(creat64);
  if (beforeOpen(path) != 0) return -1;
  return real_creat64(path, mode);
}

FILE* fopen(const char* path, const char* mode) {
  REAL(fopen);
  if (beforeOpen(path) != 0) return NULL;
  return real_fopen(path, mode);
}

FILE* fopen64(const char* path, const char* mode) {
  REAL(fopen64);
  if (beforeOpen(path) != 0) return NULL;
  return real_fopen64(path, mode);
}

DIR* opendir(const char* path) {
  REAL(opendir);
  if (beforeOpen(path) != 0) return NULL;
  return real_opendir(path);
}
