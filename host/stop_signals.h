// The signals that break off a run which cleans up after itself (the unpacker's), declared once
// and defined by the twin for the host: stop_signals_posix.cc (SIGINT, SIGTERM, SIGQUIT,
// SIGHUP), stop_signals_windows.cc (the console's Ctrl-C and Ctrl-Break).
#pragma once

namespace host {

// The host's numbers for what a break came by: SIGINT, SIGTERM, SIGQUIT and SIGHUP on POSIX; on
// Windows Ctrl-C and Ctrl-Break are kBreakInterrupt.
extern const int kBreakInterrupt;

// From now on SIGINT, SIGTERM and SIGQUIT, and SIGHUP when `hangUp` (else it is left to
// GuardProcess, which ignores it), only record themselves: the first one is kept for
// TakenStopSignal. Not on helper threads.
void WatchStopSignals(bool hangUp);

// The signal recorded since WatchStopSignals, or 0.
int TakenStopSignal();

// "SIGINT", "SIGTERM", "SIGQUIT", "SIGHUP"; on Windows "Ctrl-C".
const char* StopSignalName(int signal);

// Ends the process as `signal` would have ended it, so that a shell sees it (130 for SIGINT):
// its default action back and the signal raised. On Windows, the exit status of a console
// program ended by Ctrl-C.
[[noreturn]] void EndBySignal(int signal);

}  // namespace host
