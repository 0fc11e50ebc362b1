// Copying a byte range of the archive into a member's file, in constant memory.
#pragma once

#include <sys/types.h>

namespace unpacker {

// Copies `length` bytes from `inFd` at `start` to the current position of `outFd`. Uses the
// kernel's in-kernel copy where the file systems allow it, else one fixed buffer. Returns 0, or
// the errno of the failed read or write (EIO when the archive ends early).
int CopyRange(int inFd, off_t start, off_t length, int outFd);

}  // namespace unpacker
