#include "unpacker/member_writeback.h"

#include "host/volumes.h"

namespace unpacker {

MemberWriteback::MemberWriteback(host::FileHandle file) : file_(file) {
  pays_ = file != host::kNoFile && host::WritebackAheadPays(file);
  beginsLarge_ = pays_;
}

void MemberWriteback::Finish() {
  thread_.Join();
  thread_.Rethrow();
  pays_ = false;
}

void MemberWriteback::Ask() {
  members_ = 0;
  bytes_ = 0;
  thread_.Rethrow();
  if (!running_) {
    running_ = thread_.Start("writeback", {.body = [this] { Run(); },
                                           .stop = [this] {
                                             std::lock_guard<std::mutex> hold(lock_);
                                             stop_ = true;
                                             wake_.notify_one();
                                           }});
    if (!running_) {
      // No thread: the list's flush does all of it, as it would anyway.
      pays_ = false;
      return;
    }
  }
  {
    std::lock_guard<std::mutex> hold(lock_);
    // One asked while one is under way is one more after it: what was written meanwhile.
    asked_ = true;
  }
  wake_.notify_one();
}

void MemberWriteback::Run() {
  std::unique_lock<std::mutex> hold(lock_);
  for (;;) {
    wake_.wait(hold, [this] { return asked_ || stop_; });
    if (stop_) return;
    asked_ = false;
    hold.unlock();
    // Through the archive's handle, never the list's: the list's flush must still find any
    // failure of the disk since the list was begun.
    host::IgnoreError(host::FlushFileSystem(file_));
    hold.lock();
  }
}

}  // namespace unpacker
