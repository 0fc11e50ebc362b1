// The memory reserve: a failed allocation on a helper thread throws without it, so that it is
// still there for the run's own thread, whose first failed allocation gives it back.
#include "host/memory_reserve.h"

#include <gtest/gtest.h>

#include <new>
#include <thread>

namespace {

// What operator new does when the allocator has nothing left: it calls the new handler.
bool FailedAllocationThrows() {
  try {
    std::get_new_handler()();
  } catch (const std::bad_alloc&) {
    return true;
  }
  return false;
}

TEST(MemoryReserveTest, OnlyTheRunsOwnThreadSpendsIt) {
  ASSERT_TRUE(host::KeepMemoryReserve());
  ASSERT_TRUE(host::MemoryReserveKept());
  bool helperThrew = false;
  std::thread helper([&] { helperThrew = FailedAllocationThrows(); });
  helper.join();
  EXPECT_TRUE(helperThrew);
  EXPECT_TRUE(host::MemoryReserveKept());
  EXPECT_TRUE(FailedAllocationThrows());
  EXPECT_FALSE(host::MemoryReserveKept());
  // Set aside again for the next run in the same process.
  ASSERT_TRUE(host::KeepMemoryReserve());
  EXPECT_TRUE(host::MemoryReserveKept());
}

}  // namespace
