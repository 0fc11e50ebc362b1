/*
 * Collects small writes in one buffer and sends them out together, remembering where each one
 * ends. Append grows the buffer until it is full; Patch and Holds share a loaded window, which is
 * flushed and reloaded when a request falls outside it. The last partial block goes out only when
 * the caller calls Flush.
 */
#include "repacker/directory_block.h"

#include <algorithm>
#include <cstring>

namespace repacker {

using dos::ErrorPlace;

DirectoryBlock::DirectoryBlock(dos::Handle file) : file_(file), patching_(false) {
  // Append flushes after inserting, so a block can overshoot the limit by part of its last write.
  bytes_.reserve(kBlockSize + 64);
}

DirectoryBlock::DirectoryBlock(dos::Handle file, ErrorPlace readPlace, ErrorPlace seekPlace)
    : file_(file), patching_(true), readPlace_(readPlace), seekPlace_(seekPlace) {}

void DirectoryBlock::Append(const void* bytes, std::size_t count, ErrorPlace place) {
  const auto* first = static_cast<const std::uint8_t*>(bytes);
  bytes_.insert(bytes_.end(), first, first + count);
  to_ = start_ + bytes_.size();
  writes_.push_back({to_, place});
  if (bytes_.size() >= kBlockSize) Flush();
}

void DirectoryBlock::Patch(std::uint32_t position, const void* bytes, std::size_t count,
                           ErrorPlace place) {
  // With a window of 0 to 4096, four bytes at 4094 would end at 4098, so the window reloads from
  // 4094.
  if (bytes_.empty() || position < start_ || position + count > start_ + bytes_.size()) {
    Flush();
    Load(position);
  }
  std::memcpy(&bytes_[position - start_], bytes, count);
  if (writes_.empty()) from_ = position;
  // Relies on rising positions: a lower one would pull the end back and drop earlier patches from
  // the flush.
  to_ = position + count;
  writes_.push_back({to_, place});
}

bool DirectoryBlock::Holds(std::uint32_t position, const void* bytes, std::size_t count) {
  if (bytes_.empty() || position < start_ || position + count > start_ + bytes_.size()) {
    Flush();
    Load(position);
  }
  return std::memcmp(&bytes_[position - start_], bytes, count) == 0;
}

void DirectoryBlock::Load(std::uint32_t position) {
  // Past the file's end the bytes read as zeros, as a hole would; only the bytes up to the
  // last patch are ever written back, so the file's length stays as the writes make it.
  bytes_.assign(kBlockSize, 0);
  std::size_t got = 0;
  dos::Check(dos::ReadAt(file_, position, bytes_.data(), bytes_.size(), got), readPlace_);
  start_ = from_ = to_ = position;
}

void DirectoryBlock::Flush() {
  if (writes_.empty()) return;
  if (patching_) {
    std::int64_t at = 0;
    dos::Check(dos::Seek(file_, static_cast<std::int64_t>(from_), dos::Origin::kStart, at),
                    seekPlace_);
  }
  const std::size_t count = static_cast<std::size_t>(to_ - from_);
  std::size_t written = 0;
  const std::uint16_t error = dos::Write(file_, &bytes_[from_ - start_], count, written);
  if (error != 0 || written != count) {
    const std::uint64_t stored = from_ + written;
    // With writes ending at 4, 29 and 54 and 30 bytes stored, the third is the one that failed.
    const auto failed = std::find_if(writes_.begin(), writes_.end(),
                                     [stored](const PlacedWrite& w) { return w.end > stored; });
    dos::RunError(error != 0 ? error : std::uint16_t{dos::kDiskFull}, failed->place);
  }
  writes_.clear();
  from_ = to_;
  // A patched window stays loaded, so later calls can still use it.
  if (!patching_) {
    start_ = to_;
    bytes_.clear();
  }
}

}  // namespace repacker
