/*
 * Maps Windows system errors to DOS error codes through FromWin32.
 */
#include "platform/dos_errors.h"

namespace platform::dos {

std::uint16_t DosError(host::SystemError error, FileCall call) {
  return FromWin32(static_cast<std::uint32_t>(error), call);
}

}  // namespace platform::dos
