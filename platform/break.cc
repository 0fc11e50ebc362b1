#include "platform/break.h"

#include <pthread.h>

#include <csignal>

#include "platform/terminal_host.h"

namespace platform {
namespace {

volatile std::sig_atomic_t breakFlag = 0;

void OnInterrupt(int) { breakFlag = 1; }

}  // namespace

void InstallBreakHandler() {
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

bool BreakRequested() { return breakFlag != 0; }
void RequestBreak() { breakFlag = 1; }
void ClearBreak() { breakFlag = 0; }
void EmptyKeyboardBuffer() { terminal_host::DiscardTypedKeys(); }

void BlockSignalsOnThisThread() {
  sigset_t all;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, nullptr);
}

}  // namespace platform
