// The next files of the list, opened and sized on a few threads ahead of the pass that uses
// them.
//
// A listed file costs each pass a path look-up and an open, and the kernel does those for many
// files side by side as fast as for one. The threads read the list on their own (positionally,
// so the pass's own reading is untouched) and work through it strictly in list order, a short
// stretch ahead. The pass asks for each name's result as it reaches that name; a result the
// threads did not get (a failed open, a name the list no longer has there) the pass gets for
// itself, so every failure is met by the pass, at its own list position, with the number and
// place it always had. The threads open only the exact spelling: a name the case rule finds, the
// pass finds, and the directory's name index stays the pass's alone. Nothing is kept from one
// pass to the next: a file is sized by the pass that reports it. The first batch of names is
// always the pass's own, so a short list runs as it did without threads; on a single core no
// thread starts at all.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "format/list_reader.h"
#include "dos/file_services.h"
#include "screen/file_utils.h"

namespace repacker {

class FileLookAhead {
 public:
  enum class Work {
    kSize,  // open, size and close, as FileSizeOf does
    kOpen,  // open as a writable file, for reading, and keep it open for the pass
  };

  struct Found {
    screen::FileSize sized;                                   // kSize
    dos::Handle handle = dos::kNoHandle;  // kOpen: the pass's to close
    std::int64_t size = 0;                                    // kOpen
  };

  // Starts the threads on the list open as `list`, read from its start.
  FileLookAhead(dos::Handle list, Work work);
  ~FileLookAhead();  // Stop()
  FileLookAhead(const FileLookAhead&) = delete;
  FileLookAhead& operator=(const FileLookAhead&) = delete;

  // The result for the pass's next name, which must be asked for every name in list order;
  // nothing when the pass must open the file itself.
  std::optional<Found> Next(const std::string& name);

  // For an open the pass made itself, with `error` its result: true when it found no free
  // handle while the threads held some. The threads are then stopped and their files closed,
  // and the pass tries once more, so that it meets the limit only where it always did.
  bool RetryAlone(std::uint16_t error);

  // Ends the threads and closes the files they opened that the pass did not take; from then on
  // Next gives nothing. Before the list is closed, the pass stops its look-ahead.
  void Stop();

 private:
  static constexpr std::size_t kMaxBatch = 64;
  struct Result {
    std::uint16_t openError = 0;
    Found found;
  };
  static constexpr std::uint64_t kNoBatch = UINT64_MAX;
  struct Batch {
    // The number of the batch whose results are in, stored by its thread once they all are: the
    // pass reads a ready batch without taking the lock.
    std::atomic<std::uint64_t> ready{kNoBatch};
    std::uint64_t number = kNoBatch;
    std::size_t count = 0;
    std::string names[kMaxBatch];
    Result results[kMaxBatch];
  };

  void Run();
  Result Do(const std::string& name) const;

  const dos::Handle list_;
  const Work work_;
  const std::size_t batchSize_;
  std::mutex mutex_;
  std::condition_variable threadsWait_;  // for a free batch
  std::condition_variable passWait_;     // for its batch to be ready
  std::vector<Batch> batches_;           // a ring: batch n in batches_[n % size]
  format::ListReader scout_;             // the threads' own reading of the list
  std::uint32_t scoutPosition_ = 0;
  bool scoutEnded_ = false;
  std::uint64_t claimed_ = 0;    // batches handed to threads
  std::uint64_t passBatch_ = 0;  // the batch the pass is in; those before it are free
  bool passWaits_ = false;
  std::uint64_t asked_ = 0;  // names the pass asked for; the pass's alone
  bool stopping_ = false;
  bool stopped_ = false;
  std::vector<std::thread> threads_;
};

// FileSizeOf's answer for the pass's next listed file, from the look-ahead when it has it; a
// failed close is left to SizeOrStop.
screen::FileSize SizeOfListed(FileLookAhead& ahead, const std::string& name);

}  // namespace repacker
