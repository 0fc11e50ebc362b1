#include "platform/break.h"

#include <atomic>

#include "platform/terminal_host.h"

namespace platform {
namespace {

// Set by the handler on whichever thread takes the signal (the display's, while it runs).
std::atomic<bool> breakFlag{false};
static_assert(std::atomic<bool>::is_always_lock_free);

}  // namespace

bool BreakRequested() { return breakFlag.load(); }
void RequestBreak() { breakFlag.store(true); }
void ClearBreak() { breakFlag.store(false); }
void EmptyKeyboardBuffer() { terminal_host::DiscardTypedKeys(); }

}  // namespace platform
