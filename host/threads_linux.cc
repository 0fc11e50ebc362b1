#include <linux/close_range.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "host/threads.h"

namespace host {
namespace {

int CloseRange(unsigned first, unsigned last, unsigned flags) {
  return static_cast<int>(syscall(SYS_close_range, first, last, flags));
}

}  // namespace

// ThreadSanitizer keeps one table for the process and takes a number opened in two for a race:
// the test suite's suppressions leave those reports out.
const bool kOwnFileTables = true;

bool OwnFileTable(FileHandle keep) {
  // The standard streams stay, so that the thread's own files never take their numbers and
  // nothing it reports lands in one of them. The first call makes the table the thread's own and
  // closes what lies between them and the kept file (everything above them, when that is one of
  // them or none); where the kernel has no such call, it fails having changed nothing. The second
  // closes what lies above the kept file.
  constexpr unsigned kFirstOwn = 3;
  if (keep < static_cast<FileHandle>(kFirstOwn))
    return CloseRange(kFirstOwn, ~0u, CLOSE_RANGE_UNSHARE) == 0;
  const auto kept = static_cast<unsigned>(keep);
  if (kept == kFirstOwn) return CloseRange(kept + 1, ~0u, CLOSE_RANGE_UNSHARE) == 0;
  if (CloseRange(kFirstOwn, kept - 1, CLOSE_RANGE_UNSHARE) != 0) return false;
  CloseRange(kept + 1, ~0u, 0);
  return true;
}

}  // namespace host
