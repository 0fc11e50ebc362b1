/*
 * Runs a body on a thread of its own, carries what it throws to the thread that calls Rethrow, and
 * lets threads sleep until they are told something or asked to end. Prepare comes before Launch,
 * as the new thread reads calls_ without a lock. Tell, Join and both WaitFor share stopLock_,
 * which guards stopAsked_ and is held while `word` and `heard` run.
 */
#include <atomic>
#include <new>
#include <system_error>
#include <utility>

#include "host/threads.h"

namespace host {
namespace {

std::atomic<void (*)(const char*, HelperMoment)> hook{nullptr};

}  // namespace

void SetHelperHook(void (*call)(const char* name, HelperMoment moment)) { hook.store(call); }

void HelperThread::Prepare(Calls calls) {
  calls_ = std::move(calls);
  std::lock_guard<std::mutex> hold(stopLock_);
  stopAsked_ = false;  // a Join before asked the body before to end
}

bool HelperThread::Launch(const char* name) {
  try {
    // Only the pointer is captured, so the characters of `name` must outlive the thread.
    thread_ = std::thread([this, name] {
      try {
        if (const auto call = hook.load()) call(name, HelperMoment::kBegins);
        calls_.body();
      } catch (...) {
        // Held without allocating: the exception thrown is the one kept.
        failure_ = std::current_exception();
        failed_.store(true, std::memory_order_release);
        if (calls_.thrown) calls_.thrown();
        if (const auto call = hook.load()) call(name, HelperMoment::kThrew);
      }
    });
  } catch (const std::system_error&) {
    return false;
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

void HelperThread::Rethrow() {
  if (!Failed()) return;
  if (thread_.joinable()) thread_.join();
  // Emptied as it is taken, so a second Rethrow throws nothing.
  if (std::exception_ptr failure = std::exchange(failure_, nullptr))
    std::rethrow_exception(failure);
}

void HelperThread::Join() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard<std::mutex> hold(stopLock_);
    stopAsked_ = true;
    stopWake_.notify_all();
  }
  // Called outside the lock, so that stop may itself use Tell, which takes it.
  if (calls_.stop) calls_.stop();
  thread_.join();
}

void HelperThread::Tell(const std::function<void()>& word) {
  std::lock_guard<std::mutex> hold(stopLock_);
  word();
  stopWake_.notify_all();
}

bool HelperThread::WaitFor(const std::function<bool()>& heard) {
  std::unique_lock<std::mutex> hold(stopLock_);
  stopWake_.wait(hold, [&] { return stopAsked_ || heard(); });
  return stopAsked_;
}

bool HelperThread::WaitFor(const std::function<bool()>& heard,
                           std::chrono::steady_clock::time_point until) {
  std::unique_lock<std::mutex> hold(stopLock_);
  stopWake_.wait_until(hold, until, [&] { return stopAsked_ || heard(); });
  // False both when heard() holds and when `until` passes first.
  return stopAsked_;
}

}  // namespace host
