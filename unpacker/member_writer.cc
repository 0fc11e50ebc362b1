/*
 * Passes freshly made member files from the pass to one writing thread through a ring of slots
 * under lock_. Hand fills a slot, waiting for room if it must, and Run takes the slots in order,
 * filling the files with the lock released. After a failure Run ends and Hand turns members away,
 * until Settle joins the thread, removes the files still waiting and gives the failure back. The
 * archive and the writeback are held by reference and must outlive the thread.
 */
#include "unpacker/member_writer.h"

#include <system_error>

#include "files/name_index.h"
#include "host/volumes.h"
#include "unpacker/member_writing.h"

namespace unpacker {
namespace {

// A file this run made for a member it did not write: closed, and its name removed while the
// name is still that file's. A name some other file took meanwhile is left alone.
void Unmake(host::FileHandle file, const std::string& spelling) {
  host::FileStatus made, named;
  if (host::StatusOf(file, made) == 0 && host::StatusOfName(spelling, false, named) == 0 &&
      named.kind == host::FileKind::kRegular && named.device == made.device &&
      named.number == made.number) {
    // Removed while still open, so that no other file can have taken its number.
    if (host::Remove(spelling) == 0) files::CurrentDirectoryNames().Removed(spelling);
  }
  host::Close(file);
}

}  // namespace

MemberWriter::MemberWriter(Archive& archive, MemberWriteback& writeback)
    : archive_(archive), writeback_(writeback) {
  ahead_ = archive.file != host::kNoFile && host::WritingAheadPays(archive.file) &&
           !files::CurrentDirectoryNames().Folds();
}

MemberWriter::~MemberWriter() { Abandon(); }

bool MemberWriter::Ahead() {
  if (!ahead_ || running_) return ahead_;
  try {
    thread_ = std::thread([this] { Run(); });
    running_ = true;
  } catch (const std::system_error&) {
    // No thread: the pass writes every member itself.
    ahead_ = false;
  }
  return ahead_;
}

bool MemberWriter::Hand(std::int32_t index, host::FileHandle file, const std::string& spelling,
                        std::int64_t start, std::int64_t end) {
  const std::int64_t length = end > start ? end - start : 0;
  std::unique_lock<std::mutex> hold(lock_);
  const auto room = [&] {
    // An empty window takes a member of any length, or one above kBytesAhead would wait forever.
    // Otherwise 40 MiB waiting and 30 MiB more exceed 64 MiB, and the pass waits.
    return failed_ || (count_ < kWindow && (count_ == 0 || bytes_ + length <= kBytesAhead));
  };
  if (!room()) {
    // The writer may be asleep below its wake marks: with one 100 KiB member waiting and a 64 MiB
    // one arriving, both threads would wait for each other without hurry_.
    hurry_ = passWaits_ = true;
    wakeWriter_.notify_one();
    wakePass_.wait(hold, room);
    hurry_ = passWaits_ = false;
  }
  if (failed_) {
    hold.unlock();
    Unmake(file, spelling);
    return false;
  }
  // The slot behind the last one, wrapping round: first_ 60 and count_ 10 give slot 6.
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
      Member& member = window_[first_];
      // The slot stays counted in count_ while the lock is released, so Hand cannot reuse it.
      hold.unlock();
      std::string why = FillMember(archive_, member.file, member.start, member.end, writeback_);
      hold.lock();
      // The slot is given up before the failure is looked at, so RemoveWaiting finds only the
      // members after the failed one.
      first_ = (first_ + 1) % kWindow;
      --count_;
      bytes_ -= member.end > member.start ? member.end - member.start : 0;
      if (!why.empty()) {
        failed_ = true;
        failure_ = Failure{member.index, member.spelling, std::move(why)};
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
  {
    std::lock_guard<std::mutex> hold(lock_);
    stop_ = true;
  }
  wakeWriter_.notify_one();
  thread_.join();
  running_ = false;
}

void MemberWriter::RemoveWaiting() {
  for (; count_ > 0; --count_) {
    Member& member = window_[first_];
    Unmake(member.file, member.spelling);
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
    // The last member's failure also leaves count_ at 0, so failed_ is tested again below. On
    // success the thread keeps running and more members may be handed over.
    wakePass_.wait(hold, [this] { return count_ == 0 || failed_; });
    passWaits_ = false;
    hurry_ = false;
    if (!failed_) return true;
  }
  Stop();
  RemoveWaiting();
  failure = failure_;
  // stop_ is never cleared, so a new thread would end at once; this keeps Ahead from starting one.
  ahead_ = false;
  return false;
}

void MemberWriter::Abandon() {
  if (!running_) return;
  Stop();
  RemoveWaiting();
  ahead_ = false;
}

}  // namespace unpacker
