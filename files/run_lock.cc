#include "files/run_lock.h"

namespace files {

bool RunLock::Take() {
  Release();
  const host::SystemError error = host::LockDirectory(".", lock_);
  return error != host::kErrorLockTaken;
}

void RunLock::Release() {
  if (lock_ == host::kNoFile) return;
  host::CloseQuietly(lock_);  // the lock goes with the handle however the close ends
  lock_ = host::kNoFile;
}

}  // namespace files
