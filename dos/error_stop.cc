#include "dos/error_stop.h"

#include <cstdio>

#include "host/streams.h"

namespace dos {

namespace {

// The line in place, so that a stop for want of memory needs none of its own.
struct Line {
  Line(std::uint16_t number, ErrorPlace place)
      : length(static_cast<std::size_t>(std::snprintf(text, sizeof text,
                                                      "Runtime error %03u at %04X:%04X.\r\n",
                                                      number, place.segment, place.offset))) {}
  std::string_view view() const { return {text, length}; }
  char text[48];
  std::size_t length;
};

void (*beforeStopAction)() = nullptr;

void BeforeStop() {
  if (beforeStopAction != nullptr) beforeStopAction();
}

}  // namespace

std::string RuntimeErrorLine(std::uint16_t number, ErrorPlace place) {
  return std::string(Line(number, place).view());
}

void SetBeforeStop(void (*beforeStop)()) { beforeStopAction = beforeStop; }

void WriteRuntimeError(std::uint16_t number, ErrorPlace place) {
  const Line line(number, place);
  std::fflush(stdout);
  // When standard output is gone there is nowhere left to report it; the exit code still tells.
  host::WriteAll(host::Stream::kOutput, line.view());
}

void RunError(std::uint16_t number, ErrorPlace place) {
  BeforeStop();
  WriteRuntimeError(number, place);
  throw ProgramExit{number};
}

void EndProgram(int code) {
  BeforeStop();
  throw ProgramExit{code};
}

}  // namespace dos
