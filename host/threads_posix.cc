#include <pthread.h>

#include <csignal>
#include <utility>

#include "host/threads.h"

namespace host {

bool HelperThread::Start(const char* name, Calls calls) {
  Prepare(std::move(calls));
  // Blocked on this thread while the helper is made, so that it begins with every signal
  // blocked: none reaches it even before its first instruction.
  sigset_t all, before;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &before);
  const bool started = Launch(name);
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  return started;
}

}  // namespace host
