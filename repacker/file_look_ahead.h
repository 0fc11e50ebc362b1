// The next files of the list, looked at on worker threads ahead of the pass that uses them: for
// the check, each file's status by name (FileSizeOf's answer and the file's stamp); for the copy,
// each small one opened, read, compared with what the check saw of it, and closed. The workers
// read the list positionally, so the pass's own reading is untouched. The pass asks for each
// name's result as it reaches it and gets for itself what the workers did not settle (a failed
// open or close, a file too large to read ahead, a name the list no longer has there, a file
// written to while it was read), so every failure is met at its own list position.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "dos/error_stop.h"
#include "dos/file_services.h"
#include "dos/file_sizes.h"
#include "files/directory.h"
#include "files/safe_open.h"
#include "format/list_reader.h"
#include "host/threads.h"
#include "repacker/repack_run.h"

namespace repacker {

class FileLookAhead {
 public:
  enum class Work {
    kLook,  // for the check: FileSizeOf's answer and the stamp, by ProbeListedFile
    kRead,  // for the copy: open, read a file of up to kMaxRead, compare it with the check's
  };
  static constexpr std::size_t kMaxRead = 64u << 10;

  struct Found {
    std::int64_t size = 0;                // the file's size
    std::uint32_t stamp = 0;              // kLook: the digest of its stamp (StampDigest)
    const std::uint8_t* bytes = nullptr;  // kRead: its `size` bytes, until the pass's next name
  };

  // Starts the workers on the list open as `list`, read from its start, in the pass's
  // `directory`, of which they get only its exact reads. For kRead, `stamps` are the digests
  // (StampDigest) of the first `count` of its files as the check saw them: a file that is no
  // longer the one seen, and a name past them, the workers leave to the pass.
  FileLookAhead(files::Directory& directory, dos::Handle list, Work work,
                const std::uint32_t* stamps = nullptr, std::uint32_t count = 0);
  ~FileLookAhead();  // Stop()
  FileLookAhead(const FileLookAhead&) = delete;
  FileLookAhead& operator=(const FileLookAhead&) = delete;

  // The result for the pass's next name, which must be asked for every name in list order;
  // nothing when the pass must open the file itself.
  std::optional<Found> Next(const std::string& name);

  // For an open the pass made itself, with `error` its result: true when it found no free
  // handle while workers were running, which may have held some. They are then stopped, and the
  // pass tries once more, so that it meets the limit only where it would without them.
  bool RetryAlone(std::uint16_t error);

  // Ends the workers; from then on Next gives nothing. Before the list is closed, the pass
  // stops its look-ahead. Throws what a worker threw, as Next does.
  void Stop();

 private:
  static constexpr std::size_t kMaxBatch = 256;
  // A listed name in a slot of its own size, kept by the worker only while it opens the files
  // of its batch: a list name has at most 12 characters.
  struct NameSlot {
    std::uint8_t length;
    char chars[12];
  };
  // A name's digest, by which the pass knows that the workers read the name it reads.
  static std::uint32_t Digest(std::string_view name);
  // A file's outcome in 8 bytes. With `size` not negative it is settled (the pass may take it as
  // its own): the read file's, whose bytes follow those of the batch's settled files before it
  // in the batch's buffer. kUnsettled: the pass opens the
  // file itself; kNoHandle: an open found no free handle, which the workers' may have taken.
  struct Result {
    std::int32_t size;
    std::uint32_t digest;  // of the name the worker read there
    std::uint32_t stamp;   // kLook: the file's stamp's digest
  };
  static constexpr std::int32_t kUnsettled = -1, kNoHandleLeft = -2;
  static std::int32_t Unsettled(std::uint16_t openError);  // a failed open's `size`
  static constexpr std::uint64_t kNoBatch = UINT64_MAX;
  // Written by the worker that claimed the batch (number and count under scoutMutex_, the
  // results and bytes outside it), then read by the pass once the batch's `ready_` holds the
  // number; the batch goes back to the workers only when the pass has moved past it. Nothing in
  // it is set before a worker claims it, so that a window's untouched batches cost no memory.
  struct Batch {
    std::uint64_t number;
    std::size_t count;
  };

  void Run();
  void StopWorkers();
  void RethrowWorkers();
  // Claims the next batch and reads its names into `names`, waiting for room in the window;
  // false when there is nothing more to claim.
  bool Claim(std::uint64_t& number, NameSlot (&names)[kMaxBatch]);
  // The file of list position `index`, read into batch `number`'s bytes past `used`.
  Result Do(const NameSlot& slot, std::uint64_t index, std::uint64_t number,
            std::size_t& used) const;
  std::uint8_t* BytesOf(std::uint64_t number) const {
    return bytes_.get() + (number % windowSize_) * batchBytes_;
  }
  Result* ResultsOf(std::uint64_t number) const {
    return results_.get() + (number % windowSize_) * batchSize_;
  }

  // Set before the workers start and never changed: read by every thread without a lock.
  const files::ExactReads reads_;
  const dos::Handle list_;
  const Work work_;
  const std::uint32_t* const stamps_;
  const std::uint32_t stampCount_;
  const std::size_t batchSize_;
  const std::size_t batchBytes_;
  std::size_t windowSize_;  // set once the number of workers is known
  // A ring: batch n in batches_[n % windowSize_], its results at ResultsOf(n), its bytes (kRead)
  // at BytesOf(n), and the
  // number of the batch whose results are in at ready_[n % windowSize_], stored by its worker
  // once they all are: the pass reads a ready batch without a lock.
  std::unique_ptr<Batch[]> batches_;
  std::unique_ptr<Result[]> results_;
  std::unique_ptr<std::atomic<std::uint64_t>[]> ready_;
  std::unique_ptr<std::uint8_t[]> bytes_;

  // The workers' own reading of the list, guarded by scoutMutex_ once they run (the pass reads
  // the first batch before): the pass never waits for the workers' reading of names.
  std::mutex scoutMutex_;
  format::ListReader scout_;
  std::uint32_t scoutPosition_ = 0;
  // Written under scoutMutex_, read by every thread without it.
  std::atomic<std::uint64_t> claimed_{0};  // batches handed to workers
  std::atomic<bool> scoutEnded_{false};

  // Where a thread waits: a worker for room in the window, the pass for its batch. Each side
  // takes the lock only to wait, or to wake the other side when it says it waits.
  std::mutex mutex_;
  std::condition_variable threadsWait_;
  std::condition_variable passWait_;
  std::atomic<std::uint64_t> passBatch_{0};  // the batch the pass is in; those before are free
  std::atomic<unsigned> threadsWaiting_{0};
  std::atomic<bool> passWaits_{false};
  // Set under mutex_, so that a waiting worker wakes; also read by the workers between the files
  // of a batch without it, so that a stop (a break among them) does not wait for whole batches.
  std::atomic<bool> stopping_{false};
  std::atomic<bool> workerThrew_{false};  // set under mutex_ as well, so that the pass wakes

  // The pass's alone:
  std::uint64_t asked_ = 0;   // names the pass asked for
  std::size_t passUsed_ = 0;  // the bytes of its batch's settled files before its next
  bool stopped_ = false;
  std::unique_ptr<host::HelperThread[]> threads_;
  unsigned started_ = 0;
  // A stop of the run (a break among them) ends the workers before it puts anything out: the
  // break it takes is then cleared, and the workers would read on until the pass is unwound.
  dos::StopHook stopFirst_{[this] { StopWorkers(); }};
};

// The check's answer for the pass's next listed file (FileSizeOf's, by ProbeListedFile) and the
// digest of its stamp, from the look-ahead when it has it; a failed close is left to SizeOrStop.
dos::FileSize LookAtListed(FileLookAhead& ahead, files::Directory& directory,
                           const std::string& name, std::uint32_t& stamp);

}  // namespace repacker
