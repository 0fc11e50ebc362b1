/*
 * Adds in a type wider than the result, so that RunError throws before an out-of-range sum is
 * narrowed.
 */
#include "dos/checked_sums.h"

#include <limits>

namespace dos {

std::int16_t Add16(std::int32_t a, std::int32_t b, ErrorPlace place) {
  const std::int32_t sum = a + b;
  // 32767 + 1 stops here; a sum of -32768 still passes.
  if (sum < std::numeric_limits<std::int16_t>::min() ||
      sum > std::numeric_limits<std::int16_t>::max())
    RunError(kErrorOverflow, place);
  return static_cast<std::int16_t>(sum);
}

std::int32_t Add32(std::int64_t a, std::int64_t b, ErrorPlace place) {
  // 2147483647 + 1 fits in 64 bits, so the test below sees the true sum.
  const std::int64_t sum = a + b;
  if (sum < std::numeric_limits<std::int32_t>::min() ||
      sum > std::numeric_limits<std::int32_t>::max())
    RunError(kErrorOverflow, place);
  return static_cast<std::int32_t>(sum);
}

}  // namespace dos
