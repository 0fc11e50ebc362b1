// The host's Ctrl-C (and Ctrl-Break on Windows), declared once and defined by the twin for the
// host: break_signal_posix.cc (SIGINT), break_signal_windows.cc (the console's control handler).
#pragma once

namespace host {

// From now on a break calls `onBreak`, which may only set a lock-free flag. A break given
// before this call, while SIGINT was blocked, is delivered then rather than lost.
void WatchBreak(void (*onBreak)());

// A helper thread takes no signal: host::HelperThread (threads.h) blocks them all on it.

}  // namespace host
