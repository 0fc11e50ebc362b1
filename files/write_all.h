// Writing every byte to a file: a write that stores nothing means the disk is full.
#pragma once

#include <cstddef>

#include "host/files.h"

namespace files {

// Writes all `count` bytes at the file position. Returns 0, the host's error of the failed
// write, or kErrorDiskFull when a write stored nothing; `written` is what was stored.
host::SystemError WriteAll(host::FileHandle file, const void* bytes, std::size_t count,
                           std::size_t& written);

}  // namespace files
