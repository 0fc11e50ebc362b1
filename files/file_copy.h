// Copying bytes from one file into another in constant memory: the members' road into and out
// of the archive, for both programs.
#pragma once

#include <cstdint>
#include <functional>

#include "host/files.h"

namespace files {

// Copies up to `length` bytes from `in` to the current position of `out`: from `*inOffset`
// when given (the input's own position stays), else from the input's current position. Uses
// the kernel's in-kernel copy where the host and the file systems allow it, else one fixed
// buffer, the calling thread's own. Stops early, without error, at the input's end.
// `betweenBlocks` runs after every block (a break test). `copied` counts what was stored.
// Returns 0 or the host's error number of the failed call.
host::SystemError CopyBytes(host::FileHandle in, std::int64_t* inOffset, host::FileHandle out,
                            std::uint64_t length, std::uint64_t& copied,
                            const std::function<void()>& betweenBlocks = {});

}  // namespace files
