// A preloaded stand-in for a slow disk, a user's Ctrl-C at a chosen moment, an open that waits
// for the test and a process limit on threads, for the tests of the break in every pass, of the
// live screen and of the workers. Set in the environment:
//   KAVLEN_SLOW_SUFFIX   opens of paths ending so are counted (and slowed)
//   KAVLEN_COUNT_LOOKS   set: status calls by such paths are counted, slowed and held as those
//                        opens are (the check meets each listed file by a status alone)
//   KAVLEN_SLOW_OPEN_US  each such open waits this many microseconds
//   KAVLEN_BREAK_AT      the program gets a SIGINT once this many such opens have been made
//   KAVLEN_SIGNAL        the signal's number, when it is to be another one than SIGINT
//   KAVLEN_SLOW_FSYNC_US each flush of a regular file waits this many microseconds
//   KAVLEN_BREAK_IN_FSYNC a SIGINT at the start of the first flush of a regular file
//   KAVLEN_OPENS_FILE    where the number of counted opens is written when the program ends
//   KAVLEN_HOLD_SUFFIX   opens of paths ending so are held: the Nth one waits until
//   KAVLEN_HOLD_FILE     holds at least N bytes, so that a test lets the program on when it
//                        has seen what it waits for
//   KAVLEN_HOLD_COPY     set: each in-kernel copy call is held too, counted with those opens
//   KAVLEN_HOLD_READ_SUFFIX reads of files whose paths end so are held too, counted with those
//                        opens, so that a file can change while it is being read
//   KAVLEN_HELD_FILE     a held call adds one byte to this file as it begins to wait, so that a
//                        test sees that the program waits in its Nth held call
//   KAVLEN_THREADS_LEFT  once this many threads have been started, every further thread start
//                        fails (EAGAIN), as at a process limit
//   KAVLEN_FAT_VOLUME    every file system answers fstatfs as FAT does, whose rename over a
//                        file is no single step
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

long Setting(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? std::atol(value) : 0;
}

std::atomic<long> opens{0};
std::atomic<long> threadsLeft{
    std::getenv("KAVLEN_THREADS_LEFT") != nullptr ? Setting("KAVLEN_THREADS_LEFT") : -1};
std::atomic<bool> fsyncBroken{false};

bool EndsWith(const char* path, const char* suffix) {
  if (suffix == nullptr || path == nullptr) return false;
  const std::size_t length = std::strlen(path), want = std::strlen(suffix);
  return length >= want && std::strcmp(path + length - want, suffix) == 0;
}

std::atomic<long> held{0};

template <typename Call>
Call Next(const char* name) {
  return reinterpret_cast<Call>(dlsym(RTLD_NEXT, name));
}

void HoldHere() {
  const char* release = std::getenv("KAVLEN_HOLD_FILE");
  if (release == nullptr) return;
  const long number = held.fetch_add(1) + 1;
  if (const char* seen = std::getenv("KAVLEN_HELD_FILE")) {
    const int fd = Next<int (*)(const char*, int, ...)>("open")(
        seen, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd >= 0) {
      (void)!write(fd, "h", 1);
      close(fd);
    }
  }
  const auto look = Next<int (*)(const char*, struct stat*)>("stat");  // not itself held
  for (struct stat st{}; look(release, &st) != 0 || st.st_size < number;) {
    // A test that failed before it released the program has removed its directory: end rather
    // than wait for ever beside the next runs.
    if (struct stat here{}; look(".", &here) == 0 && here.st_nlink == 0) _exit(71);
    usleep(5000);
  }
}

void Hold(const char* path) {
  if (EndsWith(path, std::getenv("KAVLEN_HOLD_SUFFIX"))) HoldHere();
}

// A read of a file whose path ends in KAVLEN_HOLD_READ_SUFFIX, by the path the descriptor has in
// this thread's table (a look-ahead worker has a table of its own).
void BeforeRead(int fd) {
  const char* suffix = std::getenv("KAVLEN_HOLD_READ_SUFFIX");
  if (suffix == nullptr) return;
  char link[40], path[4096];
  std::snprintf(link, sizeof link, "/proc/thread-self/fd/%d", fd);
  const ssize_t length = readlink(link, path, sizeof path - 1);
  if (length <= 0) return;
  path[length] = '\0';
  if (EndsWith(path, suffix)) HoldHere();
}

void BeforeOpen(const char* path) {
  Hold(path);
  if (!EndsWith(path, std::getenv("KAVLEN_SLOW_SUFFIX"))) return;
  if (const long wait = Setting("KAVLEN_SLOW_OPEN_US")) usleep(static_cast<useconds_t>(wait));
  const long breakAt = Setting("KAVLEN_BREAK_AT");
  const long signal = Setting("KAVLEN_SIGNAL");
  // To the process, not to this thread, which may be one that takes no signals.
  if (opens.fetch_add(1) + 1 == breakAt)
    kill(getpid(), signal != 0 ? static_cast<int>(signal) : SIGINT);
}

void BeforeLook(const char* path) {
  if (std::getenv("KAVLEN_COUNT_LOOKS") != nullptr) BeforeOpen(path);
}

void BeforeFlush(int fd) {
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return;
  if (Setting("KAVLEN_BREAK_IN_FSYNC") != 0 && !fsyncBroken.exchange(true)) kill(getpid(), SIGINT);
  if (const long wait = Setting("KAVLEN_SLOW_FSYNC_US")) usleep(static_cast<useconds_t>(wait));
}

struct Report {
  ~Report() {
    if (const char* file = std::getenv("KAVLEN_OPENS_FILE"))
      if (FILE* out = std::fopen(file, "w")) {
        std::fprintf(out, "%ld\n", opens.load());
        std::fclose(out);
      }
  }
} report;

mode_t ModeOf(int flags, va_list arguments) {
  return (flags & (O_CREAT | O_TMPFILE)) != 0 ? static_cast<mode_t>(va_arg(arguments, int)) : 0;
}

}  // namespace

extern "C" {

int open(const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = ModeOf(flags, arguments);
  va_end(arguments);
  BeforeOpen(path);
  return Next<int (*)(const char*, int, ...)>("open")(path, flags, mode);
}

int open64(const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = ModeOf(flags, arguments);
  va_end(arguments);
  BeforeOpen(path);
  return Next<int (*)(const char*, int, ...)>("open64")(path, flags, mode);
}

int openat(int dir, const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = ModeOf(flags, arguments);
  va_end(arguments);
  BeforeOpen(path);
  return Next<int (*)(int, const char*, int, ...)>("openat")(dir, path, flags, mode);
}

int openat64(int dir, const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = ModeOf(flags, arguments);
  va_end(arguments);
  BeforeOpen(path);
  return Next<int (*)(int, const char*, int, ...)>("openat64")(dir, path, flags, mode);
}

int stat(const char* path, struct stat* status) {
  BeforeLook(path);
  return Next<int (*)(const char*, struct stat*)>("stat")(path, status);
}

int lstat(const char* path, struct stat* status) {
  BeforeLook(path);
  return Next<int (*)(const char*, struct stat*)>("lstat")(path, status);
}

int fstatat(int dir, const char* path, struct stat* status, int flags) {
  BeforeLook(path);
  return Next<int (*)(int, const char*, struct stat*, int)>("fstatat")(dir, path, status, flags);
}

ssize_t copy_file_range(int in, off64_t* inOffset, int out, off64_t* outOffset, size_t count,
                        unsigned flags) {
  if (std::getenv("KAVLEN_HOLD_COPY") != nullptr) HoldHere();
  return Next<ssize_t (*)(int, off64_t*, int, off64_t*, size_t, unsigned)>("copy_file_range")(
      in, inOffset, out, outOffset, count, flags);
}

ssize_t read(int fd, void* buffer, size_t count) {
  BeforeRead(fd);
  return Next<ssize_t (*)(int, void*, size_t)>("read")(fd, buffer, count);
}

int fsync(int fd) {
  BeforeFlush(fd);
  return Next<int (*)(int)>("fsync")(fd);
}

int fdatasync(int fd) {
  BeforeFlush(fd);
  return Next<int (*)(int)>("fdatasync")(fd);
}

int fstatfs(int fd, struct statfs* info) {
  const int done = Next<int (*)(int, struct statfs*)>("fstatfs")(fd, info);
  if (done == 0 && Setting("KAVLEN_FAT_VOLUME") != 0) info->f_type = 0x4d44;
  return done;
}

int fstatfs64(int fd, struct statfs64* info) {
  const int done = Next<int (*)(int, struct statfs64*)>("fstatfs64")(fd, info);
  if (done == 0 && Setting("KAVLEN_FAT_VOLUME") != 0) info->f_type = 0x4d44;
  return done;
}

int pthread_create(pthread_t* thread, const pthread_attr_t* attributes, void* (*start)(void*),
                   void* argument) {
  if (threadsLeft.load() >= 0 && threadsLeft.fetch_sub(1) <= 0) return EAGAIN;
  return Next<int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*)>(
      "pthread_create")(thread, attributes, start, argument);
}

}  // extern "C"
