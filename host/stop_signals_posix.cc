#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>

#include "host/calls_posix.h"
#include "host/stop_signals.h"

namespace host {
namespace {

std::atomic<int> taken{0};
static_assert(std::atomic<int>::is_always_lock_free);

void OnStop(int signal) {
  int none = 0;
  taken.compare_exchange_strong(none, signal);
}

}  // namespace

const int kBreakInterrupt = SIGINT;

void WatchStopSignals(bool hangUp) {
  taken.store(0);
  // A signal given before the handlers stood, while it was blocked, is taken now rather than lost.
  if (hangUp)
    HandleAndLetThrough({SIGINT, SIGTERM, SIGQUIT, SIGHUP}, OnStop);
  else
    HandleAndLetThrough({SIGINT, SIGTERM, SIGQUIT}, OnStop);
}

int TakenStopSignal() { return taken.load(); }

const char* StopSignalName(int signal) {
  switch (signal) {
    case SIGINT:
      return "SIGINT";
    case SIGTERM:
      return "SIGTERM";
    case SIGQUIT:
      return "SIGQUIT";
    case SIGHUP:
      return "SIGHUP";
    default:
      return "a signal";
  }
}

void EndBySignal(int signal) {
  HandleAndLetThrough({signal}, SIG_DFL);
  raise(signal);
  _exit(128 + signal);  // a signal that the process may not take is ended as a shell shows it
}

}  // namespace host
