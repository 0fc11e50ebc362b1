// The DOS error numbers of host failures: the POSIX table and the Windows table side by side.
//
// Windows' own codes came from DOS: the codes DOS had pass through; its critical errors, 19 to
// 31, become 150 + (code - 19) as DOS reported them to a program (19 write-protected -> 150,
// 21 drive not ready -> 152, 23 data error -> 154, 31 general failure -> 162); a full disk (39,
// 112) on a write is 101; a name that exists (80, 183) on a create is 5; a bad name (123) is 3.
// POSIX errno values are mapped onto the same numbers.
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
