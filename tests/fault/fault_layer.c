/* A preloaded file layer for the fault loop: counts the writes to regular files, the opens
   and stats of paths in the working directory, the folder reads and the closes of its files
   across every process of a run, and at the chosen event kills the process or fails the call.
   Without its environment it only passes calls on. opendir and fopen count as opens: libc
   opens for them inside itself, out of our reach; for the same reason only the calls a
   program makes itself are seen, not those libc makes for it. */
#define _GNU_SOURCE
#include "tests/fault/fault_layer.h"

#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

enum Action {
  actNone,
  actKill,
  actEnospc,
  actEio,
  actEacces,
  actStatEio,
  actDirectoryEio,
  actCloseEio,
  actKillJob,
  actTorn,
  actSignalJob,
  actNoLocks
};

static struct FaultShared* shared; /* null: the layer counts nothing */
static enum Action action = actNone;
static uint64_t faultAt;
static int logKind; /* 0: log every event */
static char command[faultTextSize];
static const char* holdTarget; /* null: no hold */
static const char* heldMarker;
static int holdDone;
static int secondJob;    /* this process belongs to the update that follows a killed job */
static int isJob;        /* this process is qexupdate */
static int tornFd = -1;  /* "torn": the file whose write went out in part */
static int cutBackFails; /* "torn": from the tear on, every ftruncate fails */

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

static enum Action actionNamed(const char* kind) {
  static const struct {
    const char* name;
    enum Action action;
  } names[] = {{"kill", actKill},           {"enospc", actEnospc},   {"eio", actEio},
               {"eacces", actEacces},       {"stateio", actStatEio}, {"direio", actDirectoryEio},
               {"closeeio", actCloseEio},   {"killjob", actKillJob}, {"torn", actTorn},
               {"signaljob", actSignalJob}, {"enolck", actNoLocks}};
  for (size_t i = 0; i < sizeof names / sizeof names[0]; ++i)
    if (strcmp(kind, names[i].name) == 0) return names[i].action;
  return actNone;
}

/* The event kind an action faults. */
static int eventOf(enum Action a) {
  switch (a) {
    case actKill:
    case actEnospc:
    case actEio:
    case actTorn:
      return faultEventWrite;
    case actEacces:
      return faultEventOpen;
    case actStatEio:
      return faultEventStat;
    case actDirectoryEio:
      return faultEventDirectory;
    case actCloseEio:
      return faultEventClose;
    case actKillJob:
    case actSignalJob:
      return faultEventAny;
    case actNoLocks:
    case actNone:
      break;
  }
  return 0;
}

/* glibc hands the program's arguments to constructors of shared objects too. */
__attribute__((constructor)) static void startLayer(int argc, char** argv, char** envp) {
  (void)envp;
  describeCommand(argc, argv);
  const char* hold = getenv(FAULT_HOLD_VARIABLE);
  if (hold && *hold) {
    holdTarget = hold;
    heldMarker = getenv(FAULT_HELD_VARIABLE);
  }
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
  const char* name = strrchr(argv[0], '/');
  isJob = strcmp(name ? name + 1 : argv[0], "qexupdate") == 0;
  const char* second = getenv(FAULT_SECOND_VARIABLE);
  if (second && *second) {
    secondJob = 1;
    shared = map;
    return;
  }
  const char* kind = getenv(FAULT_KIND_VARIABLE);
  const char* at = getenv(FAULT_AT_VARIABLE);
  if (kind && at) {
    faultAt = strtoull(at, NULL, 10);
    action = actionNamed(kind);
  }
  const char* logged = getenv(FAULT_LOG_VARIABLE);
  if (logged && *logged && *logged != faultEventAny) logKind = *logged;
  shared = map;
  if (isJob) {
    int32_t none = 0;
    __atomic_compare_exchange_n(&shared->jobPid, &none, (int32_t)getpid(), 0, __ATOMIC_SEQ_CST,
                                __ATOMIC_SEQ_CST);
  }
}

__attribute__((destructor)) static void endLayer(void) {
  if (shared && secondJob && isJob) __atomic_store_n(&shared->secondEnded, 1, __ATOMIC_SEQ_CST);
}

/* A command whose qexupdate was just killed waits until the update started next has made as
   many calls as the killed one had, so that the two meet at the same step; it goes on at
   once when that update has ended, and after half a minute in any case. A command that
   dies with its job is ended in this wait. */
static void waitForTheNextUpdate(uint64_t call) {
  for (int round = 0; round < 30000; ++round) {
    if (__atomic_load_n(&shared->secondCalls, __ATOMIC_SEQ_CST) >= call ||
        __atomic_load_n(&shared->secondEnded, __ATOMIC_SEQ_CST))
      return;
    struct timespec pause = {0, 1000000};
    nanosleep(&pause, NULL);
  }
}

/* An absolute path shown relative to the working directory when it lies inside it. */
static void relativeTarget(char* target) {
  char cwd[PATH_MAX];
  if (target[0] != '/' || !getcwd(cwd, sizeof cwd)) return;
  size_t length = strlen(cwd);
  if (strncmp(target, cwd, length) != 0) return;
  if (target[length] == '/')
    memmove(target, target + length + 1, strlen(target + length + 1) + 1);
  else if (target[length] == '\0')
    strcpy(target, ".");
}

/* Whether an absolute path lies in the working directory (or is it). */
static int insideWorkingDirectory(const char* path) {
  char cwd[PATH_MAX];
  if (!getcwd(cwd, sizeof cwd)) return 0;
  size_t length = strlen(cwd);
  return strncmp(path, cwd, length) == 0 && (path[length] == '/' || path[length] == '\0');
}

static void record(struct FaultEvent* event, int kind, uint64_t number, uint64_t call,
                   const char* target) {
  event->pid = (int32_t)getpid();
  event->kind = kind;
  event->number = number;
  event->call = call;
  snprintf(event->command, sizeof event->command, "%s", command);
  snprintf(event->target, sizeof event->target, "%s", target);
}

/* Counts one event, logs it and applies the fault when it is the chosen one. Returns 0 to go
   on with the call, or -1 with errno set to fail it. */
static int countEvent(int kind, uint64_t* counter, const char* target) {
  if (secondJob) {
    __atomic_add_fetch(&shared->secondCalls, 1, __ATOMIC_SEQ_CST);
    return 0;
  }
  uint64_t number = __atomic_add_fetch(counter, 1, __ATOMIC_SEQ_CST);
  uint64_t call = __atomic_add_fetch(&shared->calls, 1, __ATOMIC_SEQ_CST);
  if (logKind == 0 || logKind == kind) {
    uint32_t slot = __atomic_fetch_add(&shared->logged, 1, __ATOMIC_SEQ_CST);
    if (slot < faultLoggedEvents) record(&shared->events[slot], kind, number, call, target);
  }
  if (action == actKillJob) {
    if (call != faultAt) return 0;
    /* qexupdate dies, whoever makes the call: a command it started goes on, as after a kill
       from outside. */
    record(&shared->hit, kind, number, call, target);
    pid_t job = (pid_t)__atomic_load_n(&shared->jobPid, __ATOMIC_SEQ_CST);
    if (job <= 0) return 0;
    __atomic_store_n(&shared->killed, (int32_t)job, __ATOMIC_SEQ_CST);
    __atomic_store_n(&shared->fired, 1, __ATOMIC_SEQ_CST);
    kill(job, SIGKILL);
    if (job != getpid()) waitForTheNextUpdate(call);
    return 0;
  }
  if (action == actSignalJob) {
    if (call != faultAt) return 0;
    record(&shared->hit, kind, number, call, target);
    __atomic_store_n(&shared->fired, 1, __ATOMIC_SEQ_CST);
    pid_t job = (pid_t)__atomic_load_n(&shared->jobPid, __ATOMIC_SEQ_CST);
    static const int signals[] = {SIGHUP, SIGINT, SIGQUIT};
    for (size_t i = 0; i < sizeof signals / sizeof signals[0]; ++i) {
      if (job > 0) kill(job, signals[i]);
      if (job != getpid()) kill(getpid(), signals[i]);
    }
    return 0;
  }
  if (number != faultAt || action == actNone || eventOf(action) != kind) return 0;
  record(&shared->hit, kind, number, call, target);
  __atomic_store_n(&shared->fired, 1, __ATOMIC_SEQ_CST);
  switch (action) {
    case actKill:
      kill(getpid(), SIGKILL);
      break;
    case actEnospc:
      errno = ENOSPC;
      return -1;
    case actEacces:
      errno = EACCES;
      return -1;
    case actEio:
    case actStatEio:
    case actDirectoryEio:
    case actCloseEio:
      errno = EIO;
      return -1;
    case actTorn:
      return 1; /* the caller writes half and marks the file */
    case actKillJob:
    case actSignalJob:
    case actNoLocks:
    case actNone:
      break;
  }
  return 0;
}

/* The file behind a descriptor, relative to the working directory when inside it; 0 when it
   is neither a regular file nor a folder (terminals, pipes, devices are not the files of an
   update), or, with `inside`, when it lies outside the working directory. */
static int descriptorTarget(int fd, char* target, size_t size, int inside) {
  struct stat info;
  if (syscall(SYS_fstat, fd, &info) != 0) return 0;
  if (!S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode)) return 0;
  if (S_ISDIR(info.st_mode) && !inside) return 0;
  char link[64];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  ssize_t n = readlink(link, target, size - 1);
  target[n > 0 ? n : 0] = '\0';
  if (inside && !insideWorkingDirectory(target)) return 0;
  relativeTarget(target);
  return 1;
}

/* Waits until the terminal has a key pending, then a little longer: the program looks at
   the keyboard at most every 10 ms, timed from its last look, so after this its first look
   takes the key. The wait only ever adds time; it never decides an outcome. */
static void holdUntilKey(void) {
  struct timespec start, now;
  clock_gettime(CLOCK_MONOTONIC, &start);
  if (heldMarker && *heldMarker) {
    int fd = (int)syscall(SYS_openat, AT_FDCWD, heldMarker, O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0) syscall(SYS_close, fd);
  }
  struct pollfd key = {STDIN_FILENO, POLLIN, 0};
  while (poll(&key, 1, -1) < 0 && errno == EINTR) {
  }
  for (;;) {
    clock_gettime(CLOCK_MONOTONIC, &now);
    long long waited =
        (long long)(now.tv_sec - start.tv_sec) * 1000000000LL + (now.tv_nsec - start.tv_nsec);
    if (waited >= 50000000LL) break;
    struct timespec rest = {0, (long)(50000000LL - waited)};
    nanosleep(&rest, NULL);
  }
}

static int beforeWrite(int fd) {
  if (!shared && (!holdTarget || holdDone)) return 0;
  char target[PATH_MAX];
  if (!descriptorTarget(fd, target, sizeof target, 0)) return 0;
  if (holdTarget && !holdDone && strcmp(target, holdTarget) == 0) {
    holdDone = 1;
    holdUntilKey();
  }
  if (!shared) return 0;
  return countEvent(faultEventWrite, &shared->writes, target);
}

/* Only paths of the run count: relative ones and those under the working directory, not
   /dev/null, /proc or the libraries the loader maps. */
static int pathEvent(int kind, uint64_t* counter, const char* path) {
  if (!shared || !path || !*path) return 0;
  if (path[0] == '/' && !insideWorkingDirectory(path)) return 0;
  char target[PATH_MAX];
  snprintf(target, sizeof target, "%s", path);
  relativeTarget(target);
  return countEvent(kind, counter, target);
}

static int beforeOpen(const char* path) {
  return shared ? pathEvent(faultEventOpen, &shared->opens, path) : 0;
}

static int beforeStat(const char* path) {
  return shared ? pathEvent(faultEventStat, &shared->stats, path) : 0;
}

/* A descriptor's stat, folder read or close counts when it is a file of the run. */
static int descriptorEvent(int kind, uint64_t* counter, int fd) {
  if (!shared) return 0;
  char target[PATH_MAX];
  if (!descriptorTarget(fd, target, sizeof target, 1)) return 0;
  return countEvent(kind, counter, target);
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

/* "torn": the chosen write takes half of its bytes; the next write to that file finds the
   disk full. */
static ssize_t tornWrite(int fd, ssize_t (*realWrite)(int, const void*, size_t), const void* bytes,
                         size_t count, int decided) {
  if (tornFd >= 0 && fd == tornFd) {
    tornFd = -1;
    errno = ENOSPC;
    return -1;
  }
  if (decided != 1) return decided == 0 ? realWrite(fd, bytes, count) : -1;
  if (count < 2) {
    errno = ENOSPC;
    return -1;
  }
  ssize_t done = realWrite(fd, bytes, count / 2);
  if (done > 0) {
    tornFd = fd;
    cutBackFails = 1;
  }
  return done;
}

ssize_t write(int fd, const void* bytes, size_t count) {
  REAL(write);
  int decided = beforeWrite(fd);
  if (action == actTorn) return tornWrite(fd, real_write, bytes, count, decided);
  if (decided != 0) return -1;
  return real_write(fd, bytes, count);
}

int ftruncate(int fd, off_t length) {
  REAL(ftruncate);
  if (cutBackFails) {
    errno = EIO;
    return -1;
  }
  return real_ftruncate(fd, length);
}

int ftruncate64(int fd, off64_t length) {
  REAL(ftruncate64);
  if (cutBackFails) {
    errno = EIO;
    return -1;
  }
  return real_ftruncate64(fd, length);
}

int flock(int fd, int operation) {
  REAL(flock);
  if (action == actNoLocks) {
    errno = ENOLCK;
    return -1;
  }
  return real_flock(fd, operation);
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

/* A stat of a path in the run, a stat of one of its descriptors, or a stat relative to a
   folder descriptor (an empty path with AT_EMPTY_PATH is the descriptor itself). */
static int beforeDescriptorStat(int fd) {
  return shared ? descriptorEvent(faultEventStat, &shared->stats, fd) : 0;
}

static int beforeStatAt(int directory, const char* path, int flags) {
  if (path && !*path && (flags & AT_EMPTY_PATH)) return beforeDescriptorStat(directory);
  return beforeStat(path);
}

int stat(const char* path, struct stat* info) {
  REAL(stat);
  if (beforeStat(path) != 0) return -1;
  return real_stat(path, info);
}

int lstat(const char* path, struct stat* info) {
  REAL(lstat);
  if (beforeStat(path) != 0) return -1;
  return real_lstat(path, info);
}

int fstat(int fd, struct stat* info) {
  REAL(fstat);
  if (beforeDescriptorStat(fd) != 0) return -1;
  return real_fstat(fd, info);
}

int fstatat(int directory, const char* path, struct stat* info, int flags) {
  REAL(fstatat);
  if (beforeStatAt(directory, path, flags) != 0) return -1;
  return real_fstatat(directory, path, info, flags);
}

int stat64(const char* path, struct stat64* info) {
  REAL(stat64);
  if (beforeStat(path) != 0) return -1;
  return real_stat64(path, info);
}

int lstat64(const char* path, struct stat64* info) {
  REAL(lstat64);
  if (beforeStat(path) != 0) return -1;
  return real_lstat64(path, info);
}

int fstat64(int fd, struct stat64* info) {
  REAL(fstat64);
  if (beforeDescriptorStat(fd) != 0) return -1;
  return real_fstat64(fd, info);
}

int fstatat64(int directory, const char* path, struct stat64* info, int flags) {
  REAL(fstatat64);
  if (beforeStatAt(directory, path, flags) != 0) return -1;
  return real_fstatat64(directory, path, info, flags);
}

int statx(int directory, const char* path, int flags, unsigned int mask, struct statx* info) {
  REAL(statx);
  if (beforeStatAt(directory, path, flags) != 0) return -1;
  return real_statx(directory, path, flags, mask, info);
}

/* Each read of a folder of the run counts, one entry (or one batch) at a time; the failed
   read leaves the stream where it was, as a failing device would. */
static int beforeDirectoryRead(int fd) {
  return shared ? descriptorEvent(faultEventDirectory, &shared->directoryReads, fd) : 0;
}

struct dirent* readdir(DIR* stream) {
  REAL(readdir);
  if (beforeDirectoryRead(dirfd(stream)) != 0) return NULL;
  return real_readdir(stream);
}

struct dirent64* readdir64(DIR* stream) {
  REAL(readdir64);
  if (beforeDirectoryRead(dirfd(stream)) != 0) return NULL;
  return real_readdir64(stream);
}

ssize_t getdents64(int fd, void* buffer, size_t size) {
  REAL(getdents64);
  if (beforeDirectoryRead(fd) != 0) return -1;
  return real_getdents64(fd, buffer, size);
}

/* A failing close still closes: the descriptor is gone and the call reports EIO, as a
   network file system reports a write-back that failed. */
static int beforeClose(int fd) {
  return shared ? descriptorEvent(faultEventClose, &shared->closes, fd) : 0;
}

int close(int fd) {
  REAL(close);
  int failed = beforeClose(fd);
  int result = real_close(fd);
  if (failed == 0) return result;
  errno = EIO;
  return -1;
}

int fclose(FILE* stream) {
  REAL(fclose);
  int failed = stream ? beforeClose(fileno(stream)) : 0;
  int result = real_fclose(stream);
  if (failed == 0) return result;
  errno = EIO;
  return EOF;
}
