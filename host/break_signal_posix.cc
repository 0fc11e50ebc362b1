#include <csignal>

#include "host/break_signal.h"
#include "host/calls_posix.h"

namespace host {
namespace {

void (*breakAction)() = nullptr;

void OnInterrupt(int) {
  if (breakAction != nullptr) breakAction();
}

}  // namespace

void WatchBreak(void (*onBreak)()) {
  breakAction = onBreak;
  // A break the user gave before the handler stood is kept, not lost.
  HandleAndLetThrough({SIGINT}, OnInterrupt);
}

}  // namespace host
