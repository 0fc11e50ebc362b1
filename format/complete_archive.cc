#include "format/complete_archive.h"

#include <algorithm>

namespace format {

CompleteArchiveCheck::CompleteArchiveCheck(std::uint64_t size, std::uint32_t count)
    : size_(size), count_(count), fits_(count >= 1 && EntryPosition(count) <= size) {
  last_ = EntryPosition(count);
}

bool CompleteArchiveCheck::Next(const DirectoryEntry& entry) {
  if (!fits_ || !good_ || seen_ == count_) return good_ = false;
  const bool first = seen_ == 0, closing = seen_ + 1 == count_;
  ++seen_;
  // The repacker writes a zero byte behind every name, and the first member where the
  // directory ends.
  if (entry.terminator != 0 || entry.offset < last_ || entry.offset > size_ ||
      (first && entry.offset != EntryPosition(count_)))
    return good_ = false;
  last_ = entry.offset;
  if (closing) {
    const bool blank = std::all_of(entry.name.begin(), entry.name.end(),
                                   [](std::uint8_t byte) { return byte == 0; });
    if (!blank || entry.offset != size_) return good_ = false;
  }
  return true;
}

}  // namespace format
