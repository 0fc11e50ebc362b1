// The DOS error numbers of host failures: the POSIX table and the Windows table side by side.
// Windows' codes came from DOS and pass through, but for its critical errors (19 to 31 become
// 150 + (code - 19), as DOS reported them to a program) and those a DOS call named otherwise
// (a full disk on a write is 101, a name that exists on a create is 5, a bad name is 3). POSIX
// errno values map onto the same numbers.
#pragma once

#include <cstdint>

#include "host/files.h"

namespace dos {

// The call that failed, where it decides the number.
enum class FileCall { kOther, kCreate, kWrite };

// The host's table: FromErrno on POSIX, FromWin32 on Windows.
std::uint16_t DosError(host::SystemError error, FileCall call = FileCall::kOther);

// The POSIX table (errno values; chosen only where they are the host's).
std::uint16_t FromErrno(int error, FileCall call = FileCall::kOther);

// The Windows table (pure numbers: built, and tested, on every host).
std::uint16_t FromWin32(std::uint32_t code, FileCall call = FileCall::kOther);

}  // namespace dos
