#include "platform/break.h"

#include <pthread.h>

#include <atomic>
#include <csignal>

#include "platform/terminal_host.h"

namespace platform {
namespace {

// Set by the handler on whichever thread takes the signal (the display's, while it runs).
std::atomic<bool> breakFlag{false};
static_assert(std::atomic<bool>::is_always_lock_free);

void OnInterrupt(int) { breakFlag.store(true); }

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

bool BreakRequested() { return breakFlag.load(); }
void RequestBreak() { breakFlag.store(true); }
void ClearBreak() { breakFlag.store(false); }
void EmptyKeyboardBuffer() { terminal_host::DiscardTypedKeys(); }

void BlockSignalsOnThisThread() {
  sigset_t all;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, nullptr);
}

}  // namespace platform
