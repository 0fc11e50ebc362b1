#include "dos/error_stop.h"

#include <cstdio>

#include "host/streams.h"

namespace dos {
namespace {

StopHook* topHook = nullptr;
int stopping = 0;  // stops under way: more than one where a hook itself stopped

// Counts a stop under way for as long as it runs, however it leaves.
struct Stopping {
  Stopping() { ++stopping; }
  ~Stopping() { --stopping; }
};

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

StopCause CauseAt(ErrorPlace place, std::string_view file) {
  StopCause cause;
  cause.action = place.action;
  cause.step = place.step;
  if (!file.empty())
    cause.file = file;
  else if (place.file != nullptr)
    cause.file = place.file;
  return cause;
}

}  // namespace

std::string RuntimeErrorLine(std::uint16_t number, ErrorPlace place) {
  return std::string(Line(number, place).view());
}

StopHook::StopHook(std::function<void()> run, Turn turn)
    : run_(std::move(run)), turn_(turn), below_(topHook) {
  topHook = this;
}

StopHook::~StopHook() {
  for (StopHook** at = &topHook; *at != nullptr; at = &(*at)->below_) {
    if (*at == this) {
      *at = below_;
      return;
    }
  }
}

void RunStopHooks(const std::function<void()>& screenText) {
  if (stopping == 0)
    for (StopHook* h = topHook; h != nullptr; h = h->below_) h->ran_ = false;
  Stopping guard;
  const auto turn = [](StopHook::Turn which) {
    for (StopHook* h = topHook; h != nullptr; h = h->below_) {
      if (h->ran_ || h->turn_ != which) continue;
      h->ran_ = true;
      h->run_();
    }
  };
  turn(StopHook::Turn::kPutOut);
  if (screenText) screenText();
  turn(StopHook::Turn::kScreen);
}

void WriteRuntimeError(std::uint16_t number, ErrorPlace place) {
  const Line line(number, place);
  std::fflush(stdout);
  // When standard output is gone there is nowhere left to report it; the exit code still tells.
  host::WriteAll(host::Stream::kOutput, line.view());
}

void RunError(std::uint16_t number, ErrorPlace place, std::string_view file) {
  RunStopHooks();
  WriteRuntimeError(number, place);
  throw ProgramExit{number, place, CauseAt(place, file)};
}

void EndProgram(int code, StopCause cause, const std::function<void()>& screenText) {
  RunStopHooks(screenText);
  throw ProgramExit{code, {}, std::move(cause)};
}

}  // namespace dos
