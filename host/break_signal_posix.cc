#include <pthread.h>

#include <csignal>

#include "host/break_signal.h"

namespace host {
namespace {

void (*breakAction)() = nullptr;

void OnInterrupt(int) {
  if (breakAction != nullptr) breakAction();
}

}  // namespace

void WatchBreak(void (*onBreak)()) {
  breakAction = onBreak;
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
  // A break the user gave before the handler stood is kept, not lost.
  sigset_t interrupt;
  sigemptyset(&interrupt);
  sigaddset(&interrupt, SIGINT);
  sigprocmask(SIG_UNBLOCK, &interrupt, nullptr);
}

void BlockSignalsOnThisThread() {
  sigset_t all;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, nullptr);
}

}  // namespace host
