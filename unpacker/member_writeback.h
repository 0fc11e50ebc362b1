// The members' writeback, begun while they are still being written: every so many members or
// bytes a thread of its own asks the file system to write out what the run has written so far,
// so that the flush before the list is put in place finds little left to do, and a large member's
// bytes are set on their way to the disk as soon as they are copied. Only a head start:
// the list's own flush (ListWriter::Finish) is what makes the members durable and what reports a
// failure of the disk, and it comes after this writeback has ended, so a failure here is passed
// over.
#pragma once

#include <cstdint>

#include "host/files.h"
#include "host/threads.h"

namespace unpacker {

class MemberWriteback {
 public:
  // Begins nothing where the file system that holds `file` (the archive, beside the members)
  // gains nothing by it (host::WritebackAheadPays) or no thread can be started; the thread is
  // started with the first writeback, so that a small archive runs as without it.
  explicit MemberWriteback(host::FileHandle file);
  // Waits for a writeback under way; `file` must stay open until then.
  ~MemberWriteback() = default;
  MemberWriteback(const MemberWriteback&) = delete;
  MemberWriteback& operator=(const MemberWriteback&) = delete;

  // After each member written, with its length. Throws what the thread threw.
  void Written(std::uint64_t bytes) {
    if (!pays_) return;
    ++members_;
    bytes_ += bytes;
    if (members_ >= kMembers || bytes_ >= kBytes) Ask();
  }

  // After a large member's bytes are copied, before its file is closed: its writeback begun at
  // once, so that the disk is kept busy between the file system flushes.
  // Any thread may call it.
  void Begin(host::FileHandle member) const {
    if (beginsLarge_) host::IgnoreError(host::StartWriteback(member, 0, 0));  // a hint only
  }

  // Waits for a writeback under way, and throws what the thread threw: before the list's flush.
  void Finish();

  // Every this many members or bytes a writeback is asked for: a file system flush waits for
  // its journal, so a few a second; a large member is written out before the next ones pile up.
  static constexpr std::uint32_t kMembers = 2048;
  static constexpr std::uint64_t kBytes = 32u << 20;

 private:
  void Ask();
  void Run();

  host::FileHandle file_;
  bool pays_ = false, running_ = false;
  bool beginsLarge_ = false;  // pays_ as the run began, read by any thread
  std::uint32_t members_ = 0;
  std::uint64_t bytes_ = 0;
  bool asked_ = false;  // under the thread's lock (Tell, WaitFor)
  host::HelperThread thread_;
};

}  // namespace unpacker
