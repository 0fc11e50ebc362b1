#include "platform/break.h"

#include <csignal>

namespace platform {
namespace {

volatile std::sig_atomic_t breakFlag = 0;

}  // namespace

bool BreakRequested() { return breakFlag != 0; }
void RequestBreak() { breakFlag = 1; }
void ClearBreak() { breakFlag = 0; }

}  // namespace platform
