// The members' bytes written and their files closed on a thread of their own while the pass
// creates the next members' files: where a write only fills memory (host::WritingAheadPays), a
// create and a write cost about the same, and the two go side by side. Members are written in
// their order, a few dozen at most ahead of the pass. Only a file the pass has just made, fresh
// and exclusively (CreateFreshMember), is handed over: a file of the user's is never touched
// ahead. The first failure stops the writer: the members before it are whole, and that member's
// file and those made after it are removed, each only while it is still the file this run made,
// as if the run had stopped at that member.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

#include "host/files.h"
#include "host/threads.h"
#include "unpacker/archive_directory.h"
#include "unpacker/member_writeback.h"
#include "unpacker/member_writing.h"

namespace unpacker {

class MemberWriter {
 public:
  // Writes nothing ahead where it gains nothing or no thread can be started; the thread is
  // started with the first member handed over. `archive`'s member block is the writer's while it
  // holds members (until Settle).
  // The files it was handed and did not write are removed in `directory`, on the pass's thread.
  MemberWriter(files::Directory& directory, Archive& archive, MemberWriteback& writeback);
  // Abandons what is not yet written.
  ~MemberWriter();
  MemberWriter(const MemberWriter&) = delete;
  MemberWriter& operator=(const MemberWriter&) = delete;

  // Whether members may be handed over now: starts the thread with the first call that finds
  // writing ahead gains.
  bool Ahead();

  // Hands over member `index`, its file fresh and empty under `spelling`, its bytes from `start`
  // to `end` of the archive; waits while the writer is a full window behind. False when the
  // writer has stopped at a failure: the file is then removed, and Settle says which member
  // failed.
  bool Hand(std::int32_t index, host::FileHandle file, const std::string& spelling,
            std::int64_t start, std::int64_t end);

  // How many members, counted from the first of the archive, are written and closed: the index
  // after the last one the writer finished, or 0.
  std::int64_t Done() const;

  struct Failure {
    std::int32_t index = 0;
    std::string spelling;
    WriteFailure write;
    Unfinished left = Unfinished::kLeft;
  };

  // Waits until every member handed over is written: true, or false with the first member whose
  // write failed, its file and every file made for the members after it removed. The writer
  // then holds nothing, and the pass may use the archive's member block itself. Throws what the
  // writer's thread threw; Abandon then removes the files not written whole.
  bool Settle(Failure& failure);

  // Stops after the member in hand and removes the files made for those not yet written: the
  // run ends by a failure of the pass's own (no memory), with no list.
  void Abandon();

  // At most this many members, and of this many bytes (or one larger member), are handed over
  // and not yet written, so that few files are open ahead and a break waits for little; the
  // writer is woken when this many members or bytes wait, or when the pass waits for it.
  static constexpr std::size_t kWindow = 64;
  static constexpr std::int64_t kBytesAhead = 64 << 20;
  static constexpr std::size_t kWakeAt = 16;
  static constexpr std::int64_t kWakeAtBytes = 1 << 20;

 private:
  struct Member {
    std::int32_t index = 0;
    host::FileHandle file = host::kNoFile;
    std::int64_t start = 0, end = 0;
    std::string spelling;
  };

  void Run();
  void Stop();
  void RemoveWaiting();  // with the thread ended: the failed member's file too

  files::Directory& directory_;  // the pass's alone: never touched on the writer's thread
  Archive& archive_;
  MemberWriteback& writeback_;
  bool ahead_ = false, running_ = false;
  std::mutex lock_;
  std::condition_variable wakeWriter_, wakePass_;
  // Under lock_: the window, members first_ to first_ + count_ - 1 (the one in hand included).
  std::array<Member, kWindow> window_;
  std::size_t first_ = 0, count_ = 0;
  std::int64_t bytes_ = 0;
  bool hurry_ = false;   // the pass waits for the window to empty
  bool stop_ = false;    // the writer ends after the member in hand
  bool failed_ = false;  // the writer ended at `failure_`
  bool thrown_ = false;  // the writer's thread threw, with the member in hand first_
  bool passWaits_ = false;
  Failure failure_;
  host::FileHandle failedFile_ = host::kNoFile;  // still open, until RemoveWaiting
  std::atomic<std::int64_t> done_{0};
  host::HelperThread thread_;
};

}  // namespace unpacker
