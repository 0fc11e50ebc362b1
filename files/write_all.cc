/*
 * Repeats host::Write from where the last one stopped until all is stored; a count of 0 succeeds
 * without a call.
 */
#include "files/write_all.h"

#include <cstdint>

namespace files {

host::SystemError WriteAll(host::FileHandle file, const void* bytes, std::size_t count,
                           std::size_t& written) {
  written = 0;
  const auto* from = static_cast<const std::uint8_t*>(bytes);
  while (written < count) {
    std::size_t put = 0;
    if (const host::SystemError error = host::Write(file, from + written, count - written, put))
      return error;
    // Without this, a write that stores nothing would repeat forever.
    if (put == 0) return host::kErrorDiskFull;
    written += put;
  }
  return 0;
}

}  // namespace files
