#include "dos/error_stop.h"

#include <cstdio>

#include "host/streams.h"

namespace dos {

std::string RuntimeErrorLine(std::uint16_t number, ErrorPlace place) {
  char line[48];
  std::snprintf(line, sizeof line, "Runtime error %03u at %04X:%04X.\r\n", number, place.segment,
                place.offset);
  return line;
}

namespace {

void (*beforeStopAction)() = nullptr;

void BeforeStop() {
  if (beforeStopAction != nullptr) beforeStopAction();
}

}  // namespace

void SetBeforeStop(void (*beforeStop)()) { beforeStopAction = beforeStop; }

void RunError(std::uint16_t number, ErrorPlace place) {
  BeforeStop();
  const std::string line = RuntimeErrorLine(number, place);
  std::fflush(stdout);
  // When standard output is gone there is nowhere left to report it; the exit code still tells.
  host::WriteAll(host::Stream::kOutput, line);
  throw ProgramExit{number};
}

void EndProgram(int code) {
  BeforeStop();
  throw ProgramExit{code};
}

}  // namespace dos
