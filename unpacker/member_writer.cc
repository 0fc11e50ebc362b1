/*
 * Keeps a ring of open files that the pass's thread fills through Hand and a helper thread empties
 * in order through Run, which gives each one to FillMember. One mutex guards the ring and its
 * flags, and each side sleeps on its own condition variable. The helper leaves the directory
 * alone: a failed member's file is parked in failedFile_, and the pass removes it with the
 * unwritten ones after joining the thread. A failure or a throw ends Run for good, and the pass
 * learns of it in Hand or Settle.
 */
#include "unpacker/member_writer.h"

#include "host/volumes.h"
#include "unpacker/member_writing.h"

namespace unpacker {
MemberWriter::MemberWriter(files::Directory& directory, Archive& archive,
                           MemberWriteback& writeback)
    : directory_(directory), archive_(archive), writeback_(writeback) {
  // Where names fold nothing is handed over: a member's spelling must then be noted in
  // RunFiles::members, which WriteMember does and this class does not.
  ahead_ =
      archive.file != host::kNoFile && host::WritingAheadPays(archive.file) && !directory.Folds();
}

MemberWriter::~MemberWriter() { Abandon(); }

bool MemberWriter::Ahead() {
  if (!ahead_ || running_) return ahead_;
  running_ = thread_.Start("writer", {.body = [this] { Run(); },
                                      .stop =
                                          [this] {
                                            std::lock_guard<std::mutex> hold(lock_);
                                            stop_ = true;
                                            wakeWriter_.notify_one();
                                          },
                                      .thrown =
                                          [this] {
                                            std::lock_guard<std::mutex> hold(lock_);
                                            thrown_ = true;
                                            wakePass_.notify_one();
                                          }});
  // No thread: the pass writes every member itself.
  ahead_ = running_;
  return ahead_;
}

bool MemberWriter::Hand(std::int32_t index, host::FileHandle file, const std::string& spelling,
                        std::int64_t start, std::int64_t end) {
  const std::int64_t length = end > start ? end - start : 0;
  std::unique_lock<std::mutex> hold(lock_);
  // An empty window takes a member of any size; otherwise, with 60 MiB waiting, 4 MiB more fits
  // and 5 MiB waits. A failure or throw must end the wait too, since no slot is freed after it.
  const auto room = [&] {
    return failed_ || thrown_ ||
           (count_ < kWindow && (count_ == 0 || bytes_ + length <= kBytesAhead));
  };
  if (!room()) {
    // Without hurry_ both threads could sleep for good: a single 10 KiB member is below both wake
    // limits, yet a 64 MiB member finds no room beside it.
    hurry_ = passWaits_ = true;
    wakeWriter_.notify_one();
    wakePass_.wait(hold, room);
    hurry_ = passWaits_ = false;
  }
  if (failed_ || thrown_) {
    const bool thrown = thrown_;
    hold.unlock();
    // This file never entered the window, so RemoveWaiting would not find it.
    Unmake(directory_, file, spelling);
    if (thrown) thread_.Rethrow();
    return false;
  }
  // The ring wraps: with first_ 60 and count_ 10 the next slot is 6.
  Member& member = window_[(first_ + count_) % kWindow];
  member.index = index;
  member.file = file;
  member.start = start;
  member.end = end;
  member.spelling = spelling;  // into the slot's own buffer, once it is large enough
  bytes_ += length;
  if (++count_ >= kWakeAt || bytes_ >= kWakeAtBytes) wakeWriter_.notify_one();
  return true;
}

std::int64_t MemberWriter::Done() const { return done_.load(std::memory_order_acquire); }

void MemberWriter::Run() {
  std::unique_lock<std::mutex> hold(lock_);
  for (;;) {
    wakeWriter_.wait(hold, [this] {
      return stop_ || count_ >= kWakeAt || bytes_ >= kWakeAtBytes || (hurry_ && count_ > 0);
    });
    while (count_ > 0 && !stop_) {
      // The member in hand stays counted while the lock is off, so Hand cannot reuse its slot; a
      // throw leaves it at first_ for RemoveWaiting.
      Member& member = window_[first_];
      hold.unlock();
      WriteFailure write;
      bool whole = false;
      try {
        whole = FillMember(archive_, member.file, member.start, member.end, writeback_, write);
      } catch (...) {
        // Thrown to the pass, which removes the member's file unless it is closed already: a
        // failed close leaves it, as it does without the throw.
        if (write.closed) member.file = host::kNoFile;
        throw;
      }
      hold.lock();
      first_ = (first_ + 1) % kWindow;
      --count_;
      bytes_ -= member.end > member.start ? member.end - member.start : 0;
      if (!whole) {
        failed_ = true;
        // Moved, not copied: nothing here may fail for want of memory.
        failure_ =
            Failure{member.index, std::move(member.spelling), std::move(write), Unfinished::kLeft};
        // Removed by the pass, which keeps the directory's names, once the thread has ended.
        if (!failure_.write.closed) failedFile_ = member.file;
        wakePass_.notify_one();
        return;
      }
      done_.store(member.index + 1, std::memory_order_release);
      if (passWaits_) wakePass_.notify_one();
    }
    if (stop_) return;
  }
}

void MemberWriter::Stop() {
  if (!running_) return;
  thread_.Join();
  running_ = false;
}

void MemberWriter::RemoveWaiting() {
  if (failedFile_ != host::kNoFile) {
    failure_.left = Unmake(directory_, failedFile_, failure_.spelling);
    failedFile_ = host::kNoFile;
  }
  for (; count_ > 0; --count_) {
    Member& member = window_[first_];
    Unmake(directory_, member.file, member.spelling);
    member.file = host::kNoFile;
    first_ = (first_ + 1) % kWindow;
  }
  bytes_ = 0;
}

bool MemberWriter::Settle(Failure& failure) {
  if (!running_) return true;
  {
    std::unique_lock<std::mutex> hold(lock_);
    hurry_ = true;
    wakeWriter_.notify_one();
    passWaits_ = true;
    wakePass_.wait(hold, [this] { return count_ == 0 || failed_ || thrown_; });
    passWaits_ = false;
    hurry_ = false;
    if (thrown_) {
      hold.unlock();
      // running_ stays set, so a later Abandon still joins the thread and removes the files.
      thread_.Rethrow();
    }
    if (!failed_) return true;
  }
  Stop();
  RemoveWaiting();
  // Copied after RemoveWaiting, which sets `left` to what became of the failed file.
  failure = failure_;
  ahead_ = false;
  return false;
}

// Does nothing after a failed Settle or an earlier Abandon, since Stop has cleared running_.
void MemberWriter::Abandon() {
  if (!running_) return;
  Stop();
  RemoveWaiting();
  ahead_ = false;
}

}  // namespace unpacker
