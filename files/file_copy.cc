/*
 * Copies a length of bytes between two open files, block by block. CopyBytes tries the host's
 * range copy first and hands the whole job to CopyThroughBuffer when the first call reports it
 * unsupported. Both loops share the caller's offset and count, and both take a block of zero bytes
 * as the input's end.
 */
#include "files/file_copy.h"

#include <algorithm>
#include <memory>

#include "files/write_all.h"

namespace files {
namespace {

constexpr std::uint64_t kKernelBlock = 8u << 20;  // per in-kernel copy call
constexpr std::size_t kBufferBlock = 64u << 10;   // the fallback's one buffer

// The calling thread's own buffer, made at its first copy through one: the unpacker's pass and
// its writer both copy, each through its own.
unsigned char* ThreadBuffer() {
  thread_local std::unique_ptr<unsigned char[]> buffer;
  if (!buffer) buffer.reset(new unsigned char[kBufferBlock]);
  return buffer.get();
}

host::SystemError CopyThroughBuffer(host::FileHandle in, std::int64_t* inOffset,
                                    host::FileHandle out, std::uint64_t length,
                                    std::uint64_t& copied,
                                    const std::function<void()>& betweenBlocks) {
  unsigned char* const buffer = ThreadBuffer();
  while (copied < length) {
    // A length of 150 KiB is asked for as 64, 64 and 22 KiB when reads come back full; a short
    // read just means another round.
    const std::size_t want =
        static_cast<std::size_t>(std::min<std::uint64_t>(length - copied, kBufferBlock));
    std::size_t got = 0;
    const host::SystemError error = inOffset ? host::ReadAt(in, *inOffset, buffer, want, got)
                                             : host::Read(in, buffer, want, got);
    if (error != 0) return error;
    if (got == 0) return 0;
    if (inOffset) *inOffset += static_cast<std::int64_t>(got);
    std::size_t put = 0;
    const host::SystemError failed = WriteAll(out, buffer, got, put);
    // Counted before the error check, so a block stored in part still shows in copied.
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
    const std::size_t want = static_cast<std::size_t>(std::min(length - copied, kKernelBlock));
    std::size_t put = 0;
    if (const host::SystemError error = host::CopyRange(in, inOffset, out, want, put)) {
      // Falls back only while nothing is copied; an error after the first block goes to the
      // caller, with copied telling how far it got.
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
