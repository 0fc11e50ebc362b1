/*
 * Copies block by block inside the kernel, or through a buffer in this process when the host
 * reports the very first kernel copy as unsupported. Both loops add to the caller's `copied` as
 * bytes are stored, so after an error it still tells how far the output got.
 */
#include "files/file_copy.h"

#include <algorithm>

#include "files/write_all.h"

namespace files {
namespace {

constexpr std::uint64_t kKernelBlock = 8u << 20;  // per in-kernel copy call
constexpr std::size_t kBufferBlock = 64u << 10;   // the fallback's one buffer

host::SystemError CopyThroughBuffer(host::FileHandle in, std::int64_t* inOffset,
                                    host::FileHandle out, std::uint64_t length,
                                    std::uint64_t& copied,
                                    const std::function<void()>& betweenBlocks) {
  // One buffer serves every call, so two copies must not run through here at the same time.
  static unsigned char buffer[kBufferBlock];
  while (copied < length) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(length - copied, sizeof buffer));
    std::size_t got = 0;
    const host::SystemError error = inOffset ? host::ReadAt(in, *inOffset, buffer, want, got)
                                             : host::Read(in, buffer, want, got);
    if (error != 0) return error;
    if (got == 0) return 0;
    if (inOffset) *inOffset += static_cast<std::int64_t>(got);
    std::size_t put = 0;
    const host::SystemError failed = WriteAll(out, buffer, got, put);
    // Counted before the error is looked at, so that the stored part of a failed write shows too.
    copied += put;
    if (failed != 0) return failed;
    if (betweenBlocks) betweenBlocks();
  }
  return 0;
}

}  // namespace

host::SystemError CopyBytes(host::FileHandle in, std::int64_t* inOffset, host::FileHandle out,
                            std::uint64_t length, std::uint64_t& copied,
                            const std::function<void()>& betweenBlocks) {
  copied = 0;
  while (copied < length) {
    // With full blocks, a length of 20 MiB takes three calls: 8, 8 and 4 MiB.
    const std::size_t want = static_cast<std::size_t>(std::min(length - copied, kKernelBlock));
    std::size_t put = 0;
    if (const host::SystemError error = host::CopyRange(in, inOffset, out, want, put)) {
      // Only while nothing is stored: the same error after a block has been copied goes to the
      // caller.
      if (copied == 0 && host::CopyUnsupported(error))
        return CopyThroughBuffer(in, inOffset, out, length, copied, betweenBlocks);
      return error;
    }
    if (put == 0) return 0;  // the input ended
    copied += put;
    if (betweenBlocks) betweenBlocks();
  }
  return 0;
}

}  // namespace files
