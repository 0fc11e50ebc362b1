#include "host/memory_reserve.h"

#include <atomic>
#include <cstdlib>
#include <new>
#include <thread>

namespace host {
namespace {

// Room for the exception and for what the stop writes (the screen's picture, a line). Below
// the allocator's own threshold for a mapping of its own, so that it goes back to the heap.
constexpr std::size_t kReserve = 64u << 10;

std::atomic<void*> reserve{nullptr};
// The run's own thread, which stops the run and so is the one to need the reserve. A helper's
// failed allocation throws without it: the run meets what the helper threw and stops.
std::atomic<std::thread::id> runThread{};

// A failed allocation is not retried: once the reserve is given back, the retry could take it
// and leave nothing for the exception.
void OnFailedAllocation() {
  if (std::this_thread::get_id() == runThread.load()) std::free(reserve.exchange(nullptr));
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
  runThread.store(std::this_thread::get_id());
  std::set_new_handler(OnFailedAllocation);
  return true;
}

bool MemoryReserveKept() { return reserve.load() != nullptr; }

}  // namespace host
