#include "unpacker/member_writeback.h"

#include <utility>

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
    running_ = thread_.Start("writeback", {.body = [this] { Run(); }});
    if (!running_) {
      // No thread: the list's flush does all of it, as it would anyway.
      pays_ = false;
      return;
    }
  }
  // One asked while one is under way is one more after it: what was written meanwhile.
  thread_.Tell([this] { asked_ = true; });
}

void MemberWriteback::Run() {
  // Through the archive's handle, never the list's: the list's flush must still find any
  // failure of the disk since the list was begun.
  while (!thread_.WaitFor([this] { return std::exchange(asked_, false); }))
    host::IgnoreError(host::FlushFileSystem(file_));
}

}  // namespace unpacker
