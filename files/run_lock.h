// One run at a time in a directory: two runs would write each other's work files, lists and
// archives. The lock is on the directory itself and goes with the process however it ends, so
// nothing is left that a later run could trip on. Where the file system cannot lock at all
// (some network file systems), the run goes on unlocked, as it would without this rule.
#pragma once

#include "host/files.h"

namespace files {

class RunLock {
 public:
  RunLock() = default;
  RunLock(const RunLock&) = delete;
  RunLock& operator=(const RunLock&) = delete;
  ~RunLock() { Release(); }

  // Takes the lock on the current directory without waiting: false when another run holds it,
  // true when this run holds it or when the directory cannot be locked at all.
  bool Take();
  void Release();

 private:
  host::FileHandle lock_ = host::kNoFile;
};

}  // namespace files
