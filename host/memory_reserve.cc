#include "host/memory_reserve.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace host {
namespace {

// Room for the exception and for what the stop writes (the screen's picture, a line). Below
// the allocator's own threshold for a mapping of its own, so that it goes back to the heap.
constexpr std::size_t kReserve = 64u << 10;

std::atomic<void*> reserve{nullptr};

// A failed allocation is not retried: once the reserve is given back, the retry could take it
// and leave nothing for the exception.
void OnFailedAllocation() {
  std::free(reserve.exchange(nullptr));
  throw std::bad_alloc();
}

}  // namespace

bool KeepMemoryReserve() {
  if (reserve.load() == nullptr) {
    void* kept = std::malloc(kReserve);
    if (kept == nullptr) return false;
    void* none = nullptr;
    if (!reserve.compare_exchange_strong(none, kept)) std::free(kept);
  }
  std::set_new_handler(OnFailedAllocation);
  return true;
}

}  // namespace host
