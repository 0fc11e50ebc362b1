// Sums with overflow detection, as the programs' arithmetic was compiled: leaving the range
// ends the program through the error stop with 215.
#pragma once

#include <cstdint>

#include "dos/error_stop.h"

namespace dos {

inline constexpr std::uint16_t kErrorOverflow = 215;

// Signed 16- and 32-bit sums that stop with 215 when they leave their range.
std::int16_t Add16(std::int32_t a, std::int32_t b, ErrorPlace place);
std::int32_t Add32(std::int64_t a, std::int64_t b, ErrorPlace place);

}  // namespace dos
