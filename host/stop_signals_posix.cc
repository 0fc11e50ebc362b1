#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>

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
  struct sigaction action {};
  action.sa_handler = OnStop;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigset_t watched;
  sigemptyset(&watched);
  for (int signal : {SIGINT, SIGTERM, SIGQUIT, SIGHUP}) {
    if (signal == SIGHUP && !hangUp) continue;
    sigaction(signal, &action, nullptr);
    sigaddset(&watched, signal);
  }
  // A signal given before the handlers stood, while it was blocked, is taken now rather than lost.
  sigprocmask(SIG_UNBLOCK, &watched, nullptr);
}

int TakenStopSignal() { return taken.load(); }

const char* StopSignalName(int signal) {
  switch (signal) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    case SIGQUIT: return "SIGQUIT";
    case SIGHUP: return "SIGHUP";
    default: return "a signal";
  }
}

void EndBySignal(int signal) {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  sigprocmask(SIG_UNBLOCK, &only, nullptr);
  raise(signal);
  _exit(128 + signal);  // a signal that the process may not take is ended as a shell shows it
}

}  // namespace host
