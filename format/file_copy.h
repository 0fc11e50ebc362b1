// Copying bytes from one file into another in constant memory: the members' road into and out
// of the archive, for both programs.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>

namespace format {

// Copies up to `length` bytes from `inFd` to the current position of `outFd`: from `*inOffset`
// when given (the input's own position stays), else from the input's current position. Uses
// the kernel's in-kernel copy where the file systems allow it, else one fixed buffer. Stops
// early, without error, at the input's end. `betweenBlocks` runs after every block (a break
// test). `copied` counts what was stored. Returns 0 or the errno of the failed call.
int CopyBytes(int inFd, off_t* inOffset, int outFd, std::uint64_t length, std::uint64_t& copied,
              const std::function<void()>& betweenBlocks = {});

}  // namespace format
