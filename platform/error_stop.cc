/*
 * Stops the program by exception: the display is finished first, then a ProgramExit carrying the
 * exit code is thrown. The two sums are made in a wider type, and a result outside the narrow one
 * takes the same way out.
 */
#include "platform/error_stop.h"

#include <cstdio>
#include <limits>

#include "platform/display.h"
#include "platform/host_console.h"

namespace platform {

std::string RuntimeErrorLine(std::uint16_t number, ErrorPlace place) {
  char line[48];
  std::snprintf(line, sizeof line, "Runtime error %03u at %04X:%04X.\r\n", number, place.segment,
                place.offset);
  return line;
}

void RunError(std::uint16_t number, ErrorPlace place) {
  DisplayFinish();
  const std::string line = RuntimeErrorLine(number, place);
  // WriteAll does not go through the stdio buffer, so text still held there must leave first or
  // the error line would overtake it.
  std::fflush(stdout);
  // When standard output is gone there is nowhere left to report it; the exit code still tells.
  host::WriteAll(host::Stream::kOutput, line);
  throw ProgramExit{number};
}

void EndProgram(int code) {
  DisplayFinish();
  throw ProgramExit{code};
}

std::int16_t Add16(std::int32_t a, std::int32_t b, ErrorPlace place) {
  // 32767 + 1 is 32768 here, caught before the cast; RunError throws, so the return is not
  // reached.
  const std::int32_t sum = a + b;
  if (sum < std::numeric_limits<std::int16_t>::min() || sum > std::numeric_limits<std::int16_t>::max())
    RunError(kErrorOverflow, place);
  return static_cast<std::int16_t>(sum);
}

std::int32_t Add32(std::int64_t a, std::int64_t b, ErrorPlace place) {
  const std::int64_t sum = a + b;
  if (sum < std::numeric_limits<std::int32_t>::min() || sum > std::numeric_limits<std::int32_t>::max())
    RunError(kErrorOverflow, place);
  return static_cast<std::int32_t>(sum);
}

}  // namespace platform
