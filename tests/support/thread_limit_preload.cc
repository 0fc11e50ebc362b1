// Preloaded into a program under test: once KAVLEN_THREADS_LEFT threads have been started, every
// further pthread_create fails with EAGAIN, as it does at a process limit.
#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>

namespace {

long Allowed() {
  const char* value = std::getenv("KAVLEN_THREADS_LEFT");
  return value != nullptr ? std::atol(value) : -1;
}

}  // namespace

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attributes,
                              void* (*start)(void*), void* argument) {
  static std::atomic<long> left{Allowed()};
  if (left.load() >= 0 && left.fetch_sub(1) <= 0) return EAGAIN;
  using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
  static const auto real = reinterpret_cast<Create>(dlsym(RTLD_NEXT, "pthread_create"));
  return real(thread, attributes, start, argument);
}
