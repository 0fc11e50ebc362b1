// Helper threads and the table of open files one works in. Host twins: threads_posix.cc and
// threads_linux.cc, threads_windows.cc; helper_thread.cc is standard C++ alone.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

#include "host/files.h"

namespace host {

// A thread that does part of a run's work beside it: the look-ahead's workers, the name index's
// reading, the unpacker's writer and writeback, the display. Its start may fail, and its owner
// then does without it. It takes no signal: every one is blocked on it from its first
// instruction, so that the stop signals are met by the run's own thread (the display, which
// answers its own, unblocks those). What its body throws is held for the owner, which throws it
// at its next meeting point (Rethrow): no memory in a helper stops the run as no memory in the
// run's own thread does, never by std::terminate. Joined by its owner, at the latest as it goes.
class HelperThread {
 public:
  struct Calls {
    std::function<void()> body;
    // On the owner's thread, from Join: asks the body to end (its flag set under its lock, and
    // the body woken). Empty for a body that ends by itself or waits in WaitFor.
    std::function<void()> stop = {};
    // On the helper's thread, once the body has thrown and what it threw is held: wakes the
    // owner where it waits for the body, so that it looks at Failed.
    std::function<void()> thrown = {};
  };

  HelperThread() = default;
  ~HelperThread() { Join(); }
  HelperThread(const HelperThread&) = delete;
  HelperThread& operator=(const HelperThread&) = delete;

  // Starts `calls.body` on a thread of its own. False, with nothing started, where the host
  // gives no thread (a process limit) or no memory for one. `name` says which helper it is.
  bool Start(const char* name, Calls calls);
  bool Started() const { return thread_.joinable(); }

  // Whether the body ended by throwing; any thread may ask.
  bool Failed() const { return failed_.load(std::memory_order_acquire); }
  // The owner's meeting point: where the body ended by throwing, the thread is joined and what
  // it threw is thrown here, once.
  void Rethrow();
  // Asks the body to end and waits for it. What it threw stays held for Rethrow.
  void Join();

  // For a body that waits only for its owner's word, for time and for its end, under the
  // helper's own lock: Tell runs `word` under that lock (it sets what the body waits for) and
  // wakes the body; WaitFor waits until `heard` (run under the lock; it may take the word in)
  // holds, until `until`, or until Join asks the body to end, and says whether Join asks.
  void Tell(const std::function<void()>& word);
  bool WaitFor(const std::function<bool()>& heard);
  bool WaitFor(const std::function<bool()>& heard, std::chrono::steady_clock::time_point until);

 private:
  void Prepare(Calls calls);  // before Launch
  bool Launch(const char* name);

  Calls calls_;
  std::exception_ptr failure_;  // set by the thread before failed_
  std::atomic<bool> failed_{false};
  std::mutex stopLock_;
  std::condition_variable stopWake_;
  bool stopAsked_ = false;  // under stopLock_
  std::thread thread_;
};

// For tests: called on each helper thread with the name it was started under, as its body
// begins (as part of it: what the hook throws is the body's) and once what its body threw is
// held. None in the programs.
enum class HelperMoment { kBegins, kThrew };
void SetHelperHook(void (*hook)(const char* name, HelperMoment moment));

// Whether OwnFileTable can give a thread a table of its own (Linux): opens and closes there take
// no lock that the process's other threads take too.
extern const bool kOwnFileTables;

// For a helper thread, first thing: from now on it opens and closes its files in a table of its
// own, which holds of the process's open files only the standard streams and `keep`, so that no
// file the program closes stays open behind its back and no lock outlives its holder. The files
// it opens are its own: no other thread can use them. False, with nothing changed, where the
// host has no such table.
bool OwnFileTable(FileHandle keep);

}  // namespace host
