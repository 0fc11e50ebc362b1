/*
 * Both modes share one buffer and a list of writes, each known by its end position and error
 * place. Appended bytes go in through Room and Add, which must alternate, and a flush empties the
 * buffer. Patches change a block that Load has read, and a flush writes back only the span from
 * from_ to to_, keeping the block for later patches.
 */
#include "repacker/gathered_writes.h"

#include <algorithm>
#include <cstring>

namespace repacker {

using dos::ErrorPlace;

GatheredWrites::GatheredWrites(dos::Handle file, Limits limits)
    : file_(file), patching_(false), limits_(limits), bytes_(new std::uint8_t[limits.capacity]) {
  if (limits.maxWrites != kNoLimit) writes_.reserve(limits.maxWrites);
}

GatheredWrites::GatheredWrites(dos::Handle file, ErrorPlace readPlace, ErrorPlace seekPlace)
    : file_(file),
      patching_(true),
      readPlace_(readPlace),
      seekPlace_(seekPlace),
      bytes_(new std::uint8_t[kBlockSize]) {}

void GatheredWrites::Append(const void* bytes, std::size_t count, ErrorPlace place) {
  std::memcpy(Room(count), bytes, count);
  Add(count, place);
}

std::uint8_t* GatheredWrites::Room(std::size_t count) {
  // With the default limits, 4090 bytes held and 30 more make 4120, within the capacity of 4160,
  // so they still join this flush.
  if (size_ + count > limits_.capacity || writes_.size() == limits_.maxWrites) Flush();
  return bytes_.get() + size_;
}

void GatheredWrites::Add(std::size_t count, ErrorPlace place) {
  size_ += count;
  // When appending, positions count from 0 at construction, wherever the file stands; only their
  // differences are used.
  to_ = start_ + size_;
  writes_.push_back({to_, place});
  if (size_ >= limits_.flushAt) Flush();
}

void GatheredWrites::Patch(std::uint32_t position, const void* bytes, std::size_t count,
                           ErrorPlace place) {
  if (size_ == 0 || position < start_ || position + count > start_ + size_) {
    Flush();
    Load(position);
  }
  std::memcpy(&bytes_[position - start_], bytes, count);
  if (writes_.empty()) from_ = position;
  // Positions must rise, since to_ simply follows the last patch: 4 bytes at 100 and 4 at 200
  // flush as one write of 100 to 204.
  to_ = position + count;
  writes_.push_back({to_, place});
}

bool GatheredWrites::Holds(std::uint32_t position, const void* bytes, std::size_t count) {
  if (size_ == 0 || position < start_ || position + count > start_ + size_) {
    // Load overwrites the buffer and the span, so gathered patches must go out first.
    Flush();
    Load(position);
  }
  return std::memcmp(&bytes_[position - start_], bytes, count) == 0;
}

void GatheredWrites::Load(std::uint32_t position) {
  // Past the file's end the bytes read as zeros, as a hole would; only the bytes up to the
  // last patch are ever written back, so the file's length stays as the writes make it.
  std::fill_n(bytes_.get(), kBlockSize, std::uint8_t{0});
  size_ = kBlockSize;
  std::size_t got = 0;
  dos::Check(dos::ReadAt(file_, position, bytes_.get(), kBlockSize, got), readPlace_);
  start_ = from_ = to_ = position;
}

void GatheredWrites::Flush() {
  if (writes_.empty() || flushing_) return;
  flushing_ = true;
  if (patching_) {
    std::int64_t at = 0;
    dos::Check(dos::Seek(file_, static_cast<std::int64_t>(from_), dos::Origin::kStart, at),
               seekPlace_);
  }
  const std::size_t count = static_cast<std::size_t>(to_ - from_);
  std::size_t written = 0;
  const std::uint16_t error = dos::Write(file_, &bytes_[from_ - start_], count, written);
  const std::uint64_t stored = from_ + written;
  // With writes ending at 30, 60 and 90 and 70 bytes stored from 0, two are done and the third
  // gives the error place.
  const auto unstored = std::find_if(writes_.begin(), writes_.end(),
                                     [stored](const PlacedWrite& w) { return w.end > stored; });
  const std::size_t done = static_cast<std::size_t>(unstored - writes_.begin());
  const bool whole = error == 0 && written == count;
  const ErrorPlace place = whole                       ? ErrorPlace{}
                           : unstored != writes_.end() ? unstored->place
                                                       : writes_.back().place;
  // The state is settled before the callback and RunError, so the stop hook's Flush finds nothing
  // to write twice.
  writes_.clear();
  from_ = to_;
  if (!patching_) {
    start_ = to_;
    size_ = 0;
  }
  flushing_ = false;
  if (flushed_) flushed_(done, written, whole);
  if (!whole) dos::RunError(error != 0 ? error : std::uint16_t{dos::kDiskFull}, place);
}

}  // namespace repacker
