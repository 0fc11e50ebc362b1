// What the POSIX twins share: a call repeated when a signal cuts it short, and the one way they
// give a signal its handler. Only the host's *_posix.cc and *_linux.cc files include it.
#pragma once

#include <pthread.h>
#include <signal.h>
#include <sys/types.h>

#include <cerrno>
#include <cstddef>
#include <initializer_list>

#include "host/files.h"

namespace host {

// The call's own result, once no signal has cut it short (-1 with EINTR).
template <typename Call>
auto RetryInterrupted(Call call) {
  for (;;) {
    const auto result = call();
    if (result != -1 || errno != EINTR) return result;
  }
}

// A read, write or copy that returns its count: `moved` is that count, 0 when it failed.
template <typename Call>
SystemError Transfer(std::size_t& moved, Call call) {
  moved = 0;
  const ssize_t n = RetryInterrupted(call);
  if (n < 0) return errno;
  moved = static_cast<std::size_t>(n);
  return 0;
}

// `handler` for `signal` from now on (SIG_DFL: its default action back), with `waiting` held
// back while it runs. SA_RESTART: a file call it interrupts goes on rather than failing.
inline void SetHandler(int signal, void (*handler)(int), const sigset_t& waiting) {
  struct sigaction action {};
  action.sa_handler = handler;
  action.sa_mask = waiting;
  action.sa_flags = SA_RESTART;
  sigaction(signal, &action, nullptr);
}

// Each of `signals` to `handler`, then all of them let through at once, so that one given while
// they were held back is taken now rather than lost.
inline void HandleAndLetThrough(std::initializer_list<int> signals, void (*handler)(int)) {
  sigset_t none, these;
  sigemptyset(&none);
  sigemptyset(&these);
  for (int signal : signals) {
    SetHandler(signal, handler, none);
    sigaddset(&these, signal);
  }
  pthread_sigmask(SIG_UNBLOCK, &these, nullptr);
}

}  // namespace host
