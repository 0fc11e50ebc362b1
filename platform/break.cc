#include "platform/break.h"

#include <pthread.h>

#include <atomic>
#include <csignal>

#include "platform/terminal_host.h"

namespace platform {
namespace {

// Atomic, not only sig_atomic_t: the signal may arrive on any thread that does not block it
// (the display's), while the run reads the flag on its own.
std::atomic<bool> breakFlag{false};
static_assert(std::atomic<bool>::is_always_lock_free,
              "the signal handler may only touch a lock-free flag");

void OnInterrupt(int) { breakFlag = true; }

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

bool BreakRequested() { return breakFlag; }
void RequestBreak() { breakFlag = true; }
void ClearBreak() { breakFlag = false; }
void EmptyKeyboardBuffer() { terminal_host::DiscardTypedKeys(); }

void BlockSignalsOnThisThread() {
  sigset_t all;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, nullptr);
}

}  // namespace platform
