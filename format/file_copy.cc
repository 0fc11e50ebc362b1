/*
 * Copies through the kernel in blocks and turns to a read and write loop only when the first
 * kernel call is refused. Both loops share `copied`, which rises as bytes are stored, so after an
 * error or an early end it tells how far the copy came.
 */
#include "format/file_copy.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace format {
namespace {

constexpr std::uint64_t kKernelBlock = 8u << 20;  // per in-kernel copy call
constexpr std::size_t kBufferBlock = 64u << 10;   // the fallback's one buffer

bool KernelCopyUnavailable(int error) {
  return error == EXDEV || error == ENOSYS || error == EINVAL || error == EOPNOTSUPP ||
         error == EBADF;
}

int CopyThroughBuffer(int inFd, off_t* inOffset, int outFd, std::uint64_t length,
                      std::uint64_t& copied, const std::function<void()>& betweenBlocks) {
  // Static, so one buffer serves all calls: two copies must not run here at once.
  static unsigned char buffer[kBufferBlock];
  while (copied < length) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(length - copied, sizeof buffer));
    const ssize_t got = inOffset ? pread(inFd, buffer, want, *inOffset) : read(inFd, buffer, want);
    if (got < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (got == 0) return 0;
    // Moves by what was read, before the write: after a failed write the offset can stand beyond
    // `copied`.
    if (inOffset) *inOffset += got;
    // A write may take less than asked: of 65,536 bytes read, 4,096 taken leaves the next write
    // starting at buffer + 4096.
    for (ssize_t done = 0; done < got;) {
      const ssize_t put = write(outFd, buffer + done, static_cast<std::size_t>(got - done));
      if (put < 0) {
        if (errno == EINTR) continue;
        return errno;
      }
      // Without this a write that stores nothing would repeat forever.
      if (put == 0) return ENOSPC;
      done += put;
      copied += static_cast<std::uint64_t>(put);
    }
    if (betweenBlocks) betweenBlocks();
  }
  return 0;
}

}  // namespace

int CopyBytes(int inFd, off_t* inOffset, int outFd, std::uint64_t length, std::uint64_t& copied,
              const std::function<void()>& betweenBlocks) {
  copied = 0;
  while (copied < length) {
    const std::size_t want = static_cast<std::size_t>(std::min(length - copied, kKernelBlock));
    const ssize_t put = copy_file_range(inFd, inOffset, outFd, nullptr, want, 0);
    if (put < 0) {
      if (errno == EINTR) continue;
      // Once a block is stored, the same codes are returned as errors.
      if (copied == 0 && KernelCopyUnavailable(errno))
        return CopyThroughBuffer(inFd, inOffset, outFd, length, copied, betweenBlocks);
      return errno;
    }
    if (put == 0) return 0;  // the input ended
    copied += static_cast<std::uint64_t>(put);
    if (betweenBlocks) betweenBlocks();
  }
  return 0;
}

}  // namespace format
