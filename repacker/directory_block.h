// The directory's small writes, gathered into blocks of about 4 KiB and written with one call
// each, for the two passes that build it.
//
// Every write keeps the error place it has as a write of its own. A block that stops short (a
// full disk) stops at the place of the first write whose bytes did not all reach the file, and
// the file then holds the same bytes as when each write went out alone. A pass flushes its
// block before any other stop, so what it wrote before the stop is on disk then too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "dos/file_services.h"
#include "dos/error_stop.h"

namespace repacker {

class DirectoryBlock {
 public:
  static constexpr std::size_t kBlockSize = 4096;

  // Appending: each write follows the one before, from the file's current position.
  explicit DirectoryBlock(dos::Handle file);
  // Patching: writes replace the file's bytes at rising positions; the bytes between them are
  // read back (a failed read stops at `readPlace`) and written again as they were. Each block
  // is positioned first (`seekPlace`).
  DirectoryBlock(dos::Handle file, dos::ErrorPlace readPlace,
                 dos::ErrorPlace seekPlace);

  void Append(const void* bytes, std::size_t count, dos::ErrorPlace place);
  void Patch(std::uint32_t position, const void* bytes, std::size_t count,
             dos::ErrorPlace place);

  // Whether the file holds these bytes at `position` (patching), as far as the gathered writes
  // leave them.
  bool Holds(std::uint32_t position, const void* bytes, std::size_t count);

  // Writes what is gathered.
  void Flush();

 private:
  struct PlacedWrite {
    std::uint64_t end;  // file position behind the write's last byte
    dos::ErrorPlace place;
  };

  void Load(std::uint32_t position);

  dos::Handle file_;
  bool patching_;
  dos::ErrorPlace readPlace_{};
  dos::ErrorPlace seekPlace_{};
  std::vector<std::uint8_t> bytes_;  // the file's bytes from start_ on
  std::uint64_t start_ = 0;
  std::uint64_t from_ = 0;  // what the next flush writes: from_ up to to_
  std::uint64_t to_ = 0;
  std::vector<PlacedWrite> writes_;  // the writes between from_ and to_
};

}  // namespace repacker
