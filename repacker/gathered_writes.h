// Small writes gathered and put out with one call each time enough is gathered: the directory's
// entries and the small members of the new archive. Every write keeps its own error place: a
// flush cut short by a full disk stops at the first write whose bytes did not all reach the
// file, which then holds what separate writes would have left. While a gatherer lives, a stop
// puts out what it holds first (a dos::StopHook).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

#include "dos/error_stop.h"
#include "dos/file_services.h"

namespace repacker {

class GatheredWrites {
 public:
  static constexpr std::size_t kBlockSize = 4096;
  static constexpr std::size_t kNoLimit = std::numeric_limits<std::size_t>::max();

  // When what is gathered goes out: as soon as it holds `flushAt` bytes, and before a write that
  // would take it past `capacity` bytes (the room it has) or `maxWrites` writes.
  struct Limits {
    std::size_t flushAt = kBlockSize;
    std::size_t capacity = kBlockSize + 64;
    std::size_t maxWrites = kNoLimit;
  };

  // Appending: each write follows the one before, from the file's current position.
  GatheredWrites(dos::Handle file, Limits limits);
  // Patching: writes replace the file's bytes at rising positions, in blocks of kBlockSize; the
  // bytes between them are read back (a failed read stops at `readPlace`) and written again as
  // they were. Each block is positioned first (`seekPlace`).
  GatheredWrites(dos::Handle file, dos::ErrorPlace readPlace, dos::ErrorPlace seekPlace);

  void Append(const void* bytes, std::size_t count, dos::ErrorPlace place);
  // Room for a write of `count` bytes (at most the capacity) to be read into; it is gathered, and
  // goes out, only once Add counts it in.
  std::uint8_t* Room(std::size_t count);
  void Add(std::size_t count, dos::ErrorPlace place);
  void Patch(std::uint32_t position, const void* bytes, std::size_t count, dos::ErrorPlace place);

  // Whether the file holds these bytes at `position` (patching), as far as the gathered writes
  // leave them.
  bool Holds(std::uint32_t position, const void* bytes, std::size_t count);

  // Writes what is gathered.
  void Flush();

  // `flushed(writes, bytes, whole)` runs after each flush with the number of writes whose bytes
  // all reached the file and the bytes that did; `whole` is false for a flush that fell short,
  // which stops right after.
  using Flushed = std::function<void(std::size_t writes, std::size_t bytes, bool whole)>;
  void OnFlushed(Flushed flushed) { flushed_ = std::move(flushed); }

 private:
  struct PlacedWrite {
    std::uint64_t end;  // file position behind the write's last byte
    dos::ErrorPlace place;
  };

  void Load(std::uint32_t position);

  dos::Handle file_;
  bool patching_;
  Limits limits_;
  dos::ErrorPlace readPlace_{};
  dos::ErrorPlace seekPlace_{};
  std::unique_ptr<std::uint8_t[]> bytes_;  // the file's bytes from start_ on
  std::size_t size_ = 0;                   // how many of them are held
  std::uint64_t start_ = 0;
  std::uint64_t from_ = 0;  // what the next flush writes: from_ up to to_
  std::uint64_t to_ = 0;
  std::vector<PlacedWrite> writes_;  // the writes between from_ and to_
  bool flushing_ = false;            // a stop inside a flush finds nothing more to put out
  Flushed flushed_;
  dos::StopHook putOut_{[this] { Flush(); }};
};

}  // namespace repacker
