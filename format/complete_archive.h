// Whether an archive is complete as the repacker builds one: the count, then a directory whose
// first member starts right behind it, offsets that never go back, and a closing entry with a
// zero name at the file's very end. An archive cut short by a stopped copy, or one that a power
// cut left half-written, fails it; the work files that replace "Kavlen2.dat" are judged by it.
#pragma once

#include <cstdint>

#include "format/archive_format.h"

namespace format {

class CompleteArchiveCheck {
 public:
  // An archive of `size` bytes whose count field holds `count`.
  CompleteArchiveCheck(std::uint64_t size, std::uint32_t count);

  // Whether a count of entries, at least the closing one, fits in the file.
  bool DirectoryFits() const { return fits_; }

  // Entry after entry, in directory order; false once the archive cannot be complete.
  bool Next(const DirectoryEntry& entry);

  // Every entry seen and each as the repacker writes it.
  bool Complete() const { return fits_ && good_ && seen_ == count_; }

 private:
  std::uint64_t size_;
  std::uint32_t count_;
  bool fits_;
  bool good_ = true;
  std::uint32_t seen_ = 0;
  std::uint64_t last_ = 0;
};

}  // namespace format
