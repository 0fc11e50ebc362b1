/*
 * Copies a range with copy_file_range, falling back to pread and write through a buffer. Both ways
 * read at explicit offsets, so inFd's own position stays put, while outFd's moves on with each
 * write.
 */
#include "unpacker/member_copy.h"

#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace unpacker {
namespace {

int CopyThroughBuffer(int inFd, off_t start, off_t length, int outFd) {
  // One buffer shared by every call, so only one thread at a time may copy through it.
  static std::uint8_t buffer[64 * 1024];
  while (length > 0) {
    size_t want = length < static_cast<off_t>(sizeof buffer) ? static_cast<size_t>(length)
                                                             : sizeof buffer;
    ssize_t got = pread(inFd, buffer, want, start);
    if (got < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (got == 0) return EIO;  // the archive ended before the member did
    for (ssize_t done = 0; done < got;) {
      ssize_t put = write(outFd, buffer + done, static_cast<size_t>(got - done));
      if (put < 0) {
        if (errno == EINTR) continue;
        return errno;
      }
      done += put;
    }
    start += got;
    length -= got;
  }
  return 0;
}

}  // namespace

int CopyRange(int inFd, off_t start, off_t length, int outFd) {
  while (length > 0) {
    off_t from = start;
    ssize_t put = copy_file_range(inFd, &from, outFd, nullptr, static_cast<size_t>(length), 0);
    if (put < 0) {
      if (errno == EINTR) continue;
      // These errors mean the kernel cannot copy between these two files. start and length already
      // count what earlier rounds copied, so the buffer continues from there.
      if (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP ||
          errno == EBADF)
        return CopyThroughBuffer(inFd, start, length, outFd);
      return errno;
    }
    // Nothing copied means the input has ended; without this the loop would never finish.
    if (put == 0) return EIO;
    start += put;
    length -= put;
  }
  return 0;
}

}  // namespace unpacker
