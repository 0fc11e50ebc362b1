#include <pthread.h>
#include <sched.h>
#include <unistd.h>
#if defined(__linux__) && !defined(__SANITIZE_THREAD__)
#include <linux/close_range.h>
#include <sys/syscall.h>
#endif

#include <cstdint>
#include <utility>

#include "host/threads.h"

namespace host {
namespace {

using Work = std::pair<void (*)(void*), void*>;

void* RunWork(void* start) {
  auto* s = static_cast<Work*>(start);
  const auto [work, context] = *s;
  delete s;
  work(context);
  return nullptr;
}

#if defined(__linux__) && !defined(__SANITIZE_THREAD__)
int CloseRange(unsigned first, unsigned last, unsigned flags) {
  return static_cast<int>(syscall(SYS_close_range, first, last, flags));
}
#endif

}  // namespace

bool StartThread(void (*run)(void*), void* context, ThreadHandle& thread) {
  pthread_t id;
  auto* start = new Work(run, context);
  if (pthread_create(&id, nullptr, RunWork, start) != 0) {
    delete start;
    return false;
  }
  thread = static_cast<ThreadHandle>(id);
  return true;
}

void JoinThread(ThreadHandle thread) { pthread_join(static_cast<pthread_t>(thread), nullptr); }

// ThreadSanitizer follows descriptors as if the process had a single table, and takes one
// number opened in two tables for a race: built with it, the threads share the process's.
#if defined(__linux__) && !defined(__SANITIZE_THREAD__)
const bool kOwnFileTables = true;

bool OwnFileTable(FileHandle keep) {
  // The first call makes the table the thread's own and closes what lies below the kept file
  // (everything, when none is kept); where the kernel has no such call, it fails having changed
  // nothing. The second closes what lies above it.
  if (keep < 0) return CloseRange(0, ~0u, CLOSE_RANGE_UNSHARE) == 0;
  const auto kept = static_cast<unsigned>(keep);
  if (CloseRange(kept > 0 ? 0 : 1, kept > 0 ? kept - 1 : ~0u, CLOSE_RANGE_UNSHARE) != 0)
    return false;
  if (kept > 0) CloseRange(kept + 1, ~0u, 0);
  return true;
}
#else
const bool kOwnFileTables = false;

bool OwnFileTable(FileHandle) { return false; }
#endif

}  // namespace host
