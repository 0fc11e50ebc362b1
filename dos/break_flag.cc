#include "dos/break_flag.h"

#include <atomic>

#include "host/break_signal.h"
#include "host/terminal.h"

namespace dos {
namespace {

// Set by the handler on whichever thread takes the signal (the display's, while it runs).
std::atomic<bool> breakFlag{false};
static_assert(std::atomic<bool>::is_always_lock_free);

}  // namespace

bool BreakRequested() { return breakFlag.load(); }
void RequestBreak() { breakFlag.store(true); }
void ClearBreak() { breakFlag.store(false); }
void InstallBreakHandler() { host::WatchBreak(RequestBreak); }
void EmptyKeyboardBuffer() { host::terminal::DiscardTypedKeys(); }

}  // namespace dos
