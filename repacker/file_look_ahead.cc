#include "repacker/file_look_ahead.h"

#include <algorithm>
#include <chrono>

#include "dos/break_flag.h"
#include "host/break_signal.h"
#include "host/cores.h"

namespace repacker {
namespace {



// Sizing: the pass waits on the threads, and the kernel's look-ups scale to about four side by
// side (measured: more only wait on each other in the kernel). Nothing stays open, so the
// threads run far ahead. Opening for the copy: one thread keeps ahead of the copy, and every
// file it opened stays open until the copy takes it, so it keeps within 4 batches of 16 files.
constexpr unsigned kSizeThreads = 4, kOpenThreads = 1;
constexpr std::size_t kSizeBatch = 64, kSizeBatches = 8;
// How often a pass that waits for the threads looks at the break flag.
constexpr auto kBreakLook = std::chrono::milliseconds(20);
constexpr std::size_t kOpenBatch = 16, kOpenBatches = 4;

}  // namespace

FileLookAhead::FileLookAhead(dos::Handle list, Work work)
    : list_(list),
      work_(work),
      batchSize_(work == Work::kSize ? kSizeBatch : kOpenBatch),
      batches_(work == Work::kSize ? kSizeBatches : kOpenBatches),
      scout_([this](std::uint8_t* buffer, std::size_t capacity) {
        // A failed read ends the look-ahead there; the pass meets the failure itself.
        std::size_t got = 0;
        if (dos::ReadAt(list_, scoutPosition_, buffer, capacity, got) != 0) return std::size_t{0};
        scoutPosition_ += static_cast<std::uint32_t>(got);
        return got;
      }) {
  // The pass opens the first batch's files itself: a short list gains nothing from threads, and
  // its files are opened by the pass as they always were. On a single core the threads would
  // only take turns with the pass: it goes on alone.
  for (std::size_t i = 0; i < batchSize_ && !scout_.Ended(); ++i) scout_.ReadName();
  const unsigned cores = host::UsableCores();
  if (scout_.Ended() || cores < 2) {
    stopped_ = true;
    return;
  }
  claimed_ = 1;
  const unsigned threads = std::min(cores, work == Work::kSize ? kSizeThreads : kOpenThreads);
  for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this] { Run(); });
}

FileLookAhead::~FileLookAhead() { Stop(); }

FileLookAhead::Result FileLookAhead::Do(const std::string& name) const {
  Result result;
  // "./NAME" is a path, which the case rule takes as it is: only the exact spelling is tried.
  // An empty name would become the directory itself; the pass asks for that one.
  if (name.empty()) {
    result.openError = dos::kFileNotFound;
    return result;
  }
  const std::string exact = name.find('/') == std::string::npos ? "./" + name : name;
  if (work_ == Work::kSize) {
    result.found.sized = screen::ProbeFileSize(exact);
    result.openError = result.found.sized.openError;
  } else {
    result.openError =
        dos::Open(exact, dos::Access::kReadWritable, result.found.handle, &result.found.size);
  }
  return result;
}

void FileLookAhead::Run() {
  host::BlockSignalsOnThisThread();
  std::unique_lock lock(mutex_);
  for (;;) {
    threadsWait_.wait(lock, [this] {
      return stopping_ || scoutEnded_ || claimed_ < passBatch_ + batches_.size();
    });
    if (stopping_ || scoutEnded_) return;
    const std::uint64_t number = claimed_++;
    Batch& batch = batches_[number % batches_.size()];
    batch.number = number;
    batch.count = 0;
    while (batch.count < batchSize_ && !scout_.Ended())
      batch.names[batch.count++] = scout_.ReadName();
    if (batch.count < batchSize_) scoutEnded_ = true;
    lock.unlock();
    for (std::size_t i = 0; i < batch.count; ++i) batch.results[i] = Do(batch.names[i]);
    batch.ready.store(number, std::memory_order_release);
    lock.lock();
    if (passWaits_) passWait_.notify_one();
  }
}

std::optional<FileLookAhead::Found> FileLookAhead::Next(const std::string& name) {
  if (stopped_) return std::nullopt;
  const std::uint64_t index = asked_++;
  if (index < batchSize_) return std::nullopt;  // the first batch is the pass's own
  const std::uint64_t number = index / batchSize_;
  Batch& batch = batches_[number % batches_.size()];
  if (index % batchSize_ == 0) {
    std::lock_guard lock(mutex_);
    passBatch_ = number;  // the batch before is done with
    threadsWait_.notify_one();
  }
  if (batch.ready.load(std::memory_order_acquire) != number) {
    std::unique_lock lock(mutex_);
    passWaits_ = true;
    // A break sets only its flag: the pass looks at it while it waits, and then opens the file
    // itself and meets the break at once instead of after the threads' whole batch.
    while (!passWait_.wait_for(lock, kBreakLook, [&] {
      return batch.ready.load(std::memory_order_acquire) == number ||
             (scoutEnded_ && claimed_ <= number);
    })) {
      if (dos::BreakRequested()) break;
    }
    passWaits_ = false;
    if (batch.ready.load(std::memory_order_acquire) != number) return std::nullopt;
  }
  const std::size_t at = index % batchSize_;
  if (at >= batch.count) return std::nullopt;
  Result& result = batch.results[at];
  const Found found = result.found;
  result.found.handle = dos::kNoHandle;
  // A list that changed under the threads, or a failure that the threads' own open files may
  // have caused (too many open files): the pass goes on alone, as it would have all along.
  if (batch.names[at] != name || result.openError == dos::kTooManyOpenFiles) {
    if (found.handle != dos::kNoHandle) {
      dos::Handle handle = found.handle;
      dos::Close(handle);
    }
    Stop();
    return std::nullopt;
  }
  if (result.openError != 0) return std::nullopt;
  return found;
}

bool FileLookAhead::RetryAlone(std::uint16_t error) {
  if (error != dos::kTooManyOpenFiles || stopped_) return false;
  Stop();
  return true;
}

void FileLookAhead::Stop() {
  if (stopped_) return;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  threadsWait_.notify_all();
  for (std::thread& thread : threads_) thread.join();
  threads_.clear();
  for (Batch& batch : batches_)
    for (std::size_t i = 0; i < batch.count; ++i)
      if (batch.results[i].found.handle != dos::kNoHandle)
        dos::Close(batch.results[i].found.handle);
  stopped_ = true;
}

screen::FileSize SizeOfListed(FileLookAhead& ahead, const std::string& name) {
  if (const std::optional<FileLookAhead::Found> found = ahead.Next(name)) return found->sized;
  screen::FileSize alone = screen::ProbeFileSize(name);
  if (ahead.RetryAlone(alone.openError)) alone = screen::ProbeFileSize(name);
  return alone;
}

}  // namespace repacker
