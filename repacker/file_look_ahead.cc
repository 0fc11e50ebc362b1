#include "repacker/file_look_ahead.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <new>
#include <string_view>

#include "dos/break_flag.h"
#include "format/name_rules.h"
#include "host/cores.h"
#include "host/files.h"

namespace repacker {
namespace {

// Workers in tables of their own scale with the cores: nothing in the kernel makes them wait on
// one another. Sharing the process's table they stop gaining at about four (its lock).
constexpr unsigned kOwnTableWorkers = 16, kSharedTableWorkers = 4;
// The window holds each batch's bytes until the pass has copied them: a fixed buffer per batch,
// 6 MiB for the window, of which only what the members fill costs memory. Its batches are small
// and many, so that every worker has one to fill while the pass waits for the oldest: the bytes
// read ahead are what cost memory, not the number of batches they come in. Four a worker keep
// each busy while the pass takes the oldest, up to 48 (12 workers and more).
constexpr std::size_t kReadBatch = 64, kReadBatches = 48, kReadBatchBytes = 128u << 10;
constexpr std::size_t kBatchesAWorker = 4;
// The check's looks are status calls alone, and their outcomes 12 bytes a name: large batches,
// each worker woken once a batch, two a worker ahead, up to 32 (96 KiB once filled).
constexpr std::size_t kLookBatch = 256, kLookBatches = 32, kLookBatchesAWorker = 2;
constexpr unsigned kLookWorkers = 4;
// The list's first names, which the pass opens itself.
constexpr std::size_t kPassesOwn = 256;
// How often a pass that waits for the threads looks at the break flag.
constexpr auto kBreakLook = std::chrono::milliseconds(20);

}  // namespace

FileLookAhead::FileLookAhead(files::Directory& directory, dos::Handle list, Work work,
                             const std::uint32_t* stamps, std::uint32_t count)
    : reads_(directory),
      list_(list),
      work_(work),
      stamps_(stamps),
      stampCount_(count),
      batchSize_(work == Work::kLook ? kLookBatch : kReadBatch),
      batchBytes_(work == Work::kLook ? 0 : kReadBatchBytes),
      windowSize_(kReadBatches),
      scout_([this](std::uint8_t* buffer, std::size_t capacity) {
        // A failed read ends the look-ahead there; the pass meets the failure itself.
        std::size_t got = 0;
        if (dos::ReadAt(list_, scoutPosition_, buffer, capacity, got) != 0) return std::size_t{0};
        scoutPosition_ += static_cast<std::uint32_t>(got);
        return got;
      }) {
  // The pass opens the list's first names itself: a short list gains nothing from workers, and
  // its files are opened by the pass alone. On a single core the workers would
  // only take turns with the pass: it goes on alone. So it does where the file system folds
  // names: there a name finds its file only through the directory's index, which is the pass's.
  for (std::size_t i = 0; i < kPassesOwn && !scout_.Ended(); ++i) scout_.ReadName();
  const unsigned cores = host::UsableCores();
  if (scout_.Ended() || cores < 2 || directory.Folds()) {
    stopped_ = true;
    return;
  }
  const unsigned workers =
      std::min({cores, host::kOwnFileTables ? kOwnTableWorkers : kSharedTableWorkers,
                work_ == Work::kLook ? kLookWorkers : kOwnTableWorkers});
  windowSize_ = work_ == Work::kLook ? std::min(kLookBatches, kLookBatchesAWorker * workers)
                                     : std::min(kReadBatches, kBatchesAWorker * workers);
  // The look-ahead only saves time: without the memory for it the pass goes on alone.
  try {
    // Untouched pages of these cost no memory: only what the workers fill.
    batches_.reset(new Batch[windowSize_]);
    results_.reset(new Result[windowSize_ * batchSize_]);
    ready_.reset(new std::atomic<std::uint64_t>[windowSize_]);
    for (std::size_t i = 0; i < windowSize_; ++i) ready_[i].store(kNoBatch);
    if (batchBytes_ > 0) bytes_.reset(new std::uint8_t[windowSize_ * batchBytes_]);
    threads_.reset(new host::HelperThread[workers]);
  } catch (const std::bad_alloc&) {
    stopped_ = true;
    return;
  }
  claimed_ = 1;
  const host::HelperThread::Calls calls{.body = [this] { Run(); },
                                        .stop =
                                            [this] {
                                              std::lock_guard lock(mutex_);
                                              stopping_ = true;
                                              threadsWait_.notify_all();
                                            },
                                        .thrown =
                                            [this] {
                                              std::lock_guard lock(mutex_);
                                              workerThrew_ = true;
                                              passWait_.notify_one();
                                            }};
  // No thread to spare (a process limit): the pass goes on with those it has.
  const char* const helper = work_ == Work::kLook ? "check's look-ahead" : "look-ahead";
  while (started_ < workers && threads_[started_].Start(helper, calls)) ++started_;
  if (started_ == 0) stopped_ = true;
}

FileLookAhead::~FileLookAhead() { StopWorkers(); }

// The pass meets a failed open itself.
std::int32_t FileLookAhead::Unsettled(std::uint16_t openError) {
  return openError == dos::kTooManyOpenFiles ? kNoHandleLeft : kUnsettled;
}

// FNV-1a over the name's length and bytes.
std::uint32_t FileLookAhead::Digest(std::string_view name) {
  std::uint32_t hash = (2166136261u ^ static_cast<std::uint32_t>(name.size())) * 16777619u;
  for (char c : name) hash = (hash ^ static_cast<std::uint8_t>(c)) * 16777619u;
  return hash;
}

FileLookAhead::Result FileLookAhead::Do(const NameSlot& slot, std::uint64_t index,
                                        std::uint64_t number, std::size_t& used) const {
  const std::string_view name(slot.chars, slot.length);
  Result result{kUnsettled, Digest(name), 0};
  // Only the exact spelling is tried (files::ExactReads). An empty name, or one with a directory
  // or drive part, is no file of this directory and is never opened here; the pass asks for it.
  if (format::ClassifyName(name, format::ListedFileRules(host::kWindowsNameRules)) !=
      format::NameClass::kOrdinary)
    return result;
  if (work_ == Work::kLook) {
    const dos::FileSize looked = dos::ProbeListedFile(reads_, name);
    // A failed close the pass meets with its own.
    if (looked.openError != 0)
      result.size = Unsettled(looked.openError);
    else if (looked.closeError == 0)
      result.size = looked.size;
    result.stamp = StampDigest(looked.stamp);
    return result;
  }
  if (index >= stampCount_) return result;
  dos::Handle file = dos::kNoHandle;
  if (const std::uint16_t error = dos::OpenSeen(reads_, name, file))
    return {Unsettled(error), result.digest, 0};
  // The file is read before its size is known, as far as it fits: its status after the read
  // tells its size. A large file, or one that no longer fits this batch, the pass copies in the
  // kernel itself.
  std::uint8_t* into = BytesOf(number) + used;
  const std::size_t room = std::min(kMaxRead, batchBytes_ - used);
  std::size_t got = 0;
  bool whole = dos::Read(file, into, room, got) == 0;
  // A file changed since the check, or written to while it was read (which may have given bytes
  // it never held all at once), a failed read or close, or a file that ended early, is the
  // pass's to meet.
  dos::FileStamp read;
  whole = whole && dos::Stamp(file, read) == 0 && MatchesSeen(read, stamps_[index]) &&
          read.size >= 0 && static_cast<std::uint64_t>(read.size) <= room;
  const std::size_t size = whole ? static_cast<std::size_t>(read.size) : 0;
  while (whole && got < size) {
    std::size_t n = 0;
    whole = dos::Read(file, into + got, size - got, n) == 0 && n > 0;
    got += n;
  }
  whole = whole && got == size;
  if (dos::Close(file) == 0 && whole) {
    result.size = static_cast<std::int32_t>(size);
    used += got;
  }
  return result;
}

bool FileLookAhead::Claim(std::uint64_t& number, NameSlot (&names)[kMaxBatch]) {
  for (;;) {
    bool last = false;
    {
      std::lock_guard scout(scoutMutex_);
      if (stopping_ || scoutEnded_ || dos::BreakRequested()) return false;
      number = claimed_.load();
      if (number < passBatch_.load() + windowSize_) {
        Batch& batch = batches_[number % windowSize_];
        batch.number = number;
        batch.count = 0;
        while (batch.count < batchSize_ && !scout_.Ended()) {
          const std::string name = scout_.ReadName();
          NameSlot& slot = names[batch.count++];
          slot.length = static_cast<std::uint8_t>(name.size());
          std::memcpy(slot.chars, name.data(), name.size());
        }
        claimed_.store(number + 1);
        if (batch.count == batchSize_) return true;
        scoutEnded_ = true;
        last = true;
      }
    }
    if (last) {
      // Nothing more to claim: the others that wait for room, and the pass, look again.
      std::lock_guard lock(mutex_);
      threadsWait_.notify_all();
      passWait_.notify_one();
      return true;
    }
    // The window is full: wait until the pass moves on (it wakes us only when we say we wait).
    std::unique_lock lock(mutex_);
    threadsWaiting_.fetch_add(1);
    threadsWait_.wait(lock, [this] {
      return stopping_ || scoutEnded_ || claimed_.load() < passBatch_.load() + windowSize_;
    });
    threadsWaiting_.fetch_sub(1);
  }
}

void FileLookAhead::Run() {
  // The worker's own table keeps the list, which the pass closes only after Stop.
  const bool ownTable = host::OwnFileTable(list_);
  NameSlot names[kMaxBatch];
  for (std::uint64_t number; Claim(number, names);) {
    Batch& batch = batches_[number % windowSize_];
    std::size_t done = 0, used = 0;
    // A break stops the workers at once, however far ahead of the pass they are: the pass meets
    // it at its next file, and a batch it waits for it then opens itself.
    for (; done < batch.count && !stopping_.load() && !dos::BreakRequested(); ++done)
      ResultsOf(number)[done] =
          Do(names[done], kPassesOwn + (number - 1) * batchSize_ + done, number, used);
    // A batch left half-done by a stop is never read: the pass asks for nothing after Stop.
    if (done < batch.count) break;
    ready_[number % windowSize_].store(number);
    if (passWaits_.load()) {
      std::lock_guard lock(mutex_);
      passWait_.notify_one();
    }
  }
  // Its last file: the table holds nothing of the process's once the thread is joined.
  if (ownTable) {
    dos::Handle list = list_;
    dos::Close(list);
  }
}

std::optional<FileLookAhead::Found> FileLookAhead::Next(const std::string& name) {
  if (stopped_) return std::nullopt;
  if (workerThrew_.load()) {
    RethrowWorkers();
    return std::nullopt;
  }
  const std::uint64_t index = asked_++;
  if (index < kPassesOwn) return std::nullopt;
  const std::uint64_t from = index - kPassesOwn;
  const std::uint64_t number = from / batchSize_ + 1;
  Batch& batch = batches_[number % windowSize_];
  const std::atomic<std::uint64_t>& ready = ready_[number % windowSize_];
  if (from % batchSize_ == 0) {
    passUsed_ = 0;
    // The batch before is done with. A worker that waits for room said so before it looked at
    // passBatch_, so either it sees the new one or it is woken here.
    passBatch_.store(number);
    if (threadsWaiting_.load() > 0) {
      std::lock_guard lock(mutex_);
      threadsWait_.notify_one();
    }
  }
  if (ready.load() != number) {
    std::unique_lock lock(mutex_);
    passWaits_.store(true);
    // A break sets only its flag, which wakes nobody: the pass looks at it while it waits, and
    // then opens the file itself and meets the break at once.
    while (!passWait_.wait_for(lock, kBreakLook, [&] {
      return ready.load() == number || (scoutEnded_.load() && claimed_.load() <= number) ||
             dos::BreakRequested() || workerThrew_.load();
    })) {
    }
    passWaits_.store(false);
    if (workerThrew_.load()) {
      lock.unlock();
      RethrowWorkers();
      return std::nullopt;
    }
    if (ready.load() != number) return std::nullopt;
  }
  const std::size_t at = from % batchSize_;
  if (at >= batch.count) return std::nullopt;
  const Result& result = ResultsOf(number)[at];
  // A list that changed under the workers, or a failure that their own open files may have
  // caused (too many open files): the pass goes on alone, as it would have all along.
  if (result.digest != Digest(name) || result.size == kNoHandleLeft) {
    Stop();
    return std::nullopt;
  }
  if (result.size < 0) return std::nullopt;
  Found found;
  found.size = result.size;
  if (work_ == Work::kLook) {
    found.stamp = result.stamp;
    return found;
  }
  found.bytes = BytesOf(number) + passUsed_;
  passUsed_ += static_cast<std::size_t>(result.size);
  return found;
}

bool FileLookAhead::RetryAlone(std::uint16_t error) {
  if (error != dos::kTooManyOpenFiles || stopped_) return false;
  Stop();
  return true;
}

void FileLookAhead::StopWorkers() {
  if (stopped_) return;
  for (unsigned i = 0; i < started_; ++i) threads_[i].Join();
  stopped_ = true;
}

void FileLookAhead::RethrowWorkers() {
  StopWorkers();
  for (unsigned i = 0; i < started_; ++i) threads_[i].Rethrow();
}

void FileLookAhead::Stop() {
  StopWorkers();
  if (workerThrew_.load()) RethrowWorkers();
}

dos::FileSize LookAtListed(FileLookAhead& ahead, files::Directory& directory,
                           const std::string& name, std::uint32_t& stamp) {
  if (const std::optional<FileLookAhead::Found> found = ahead.Next(name)) {
    stamp = found->stamp;
    dos::FileSize sized;
    sized.size = static_cast<std::int32_t>(found->size);
    return sized;
  }
  dos::FileSize alone = dos::ProbeListedFile(directory, name);
  if (ahead.RetryAlone(alone.openError)) alone = dos::ProbeListedFile(directory, name);
  stamp = StampDigest(alone.stamp);
  return alone;
}

}  // namespace repacker
