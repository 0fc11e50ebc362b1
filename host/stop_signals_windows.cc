#include <windows.h>

#include <atomic>

#include "host/stop_signals.h"

namespace host {
namespace {

constexpr int kInterrupt = 2;  // the number C gives SIGINT, here for Ctrl-C and Ctrl-Break
std::atomic<int> taken{0};

BOOL WINAPI OnControl(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  int none = 0;
  taken.compare_exchange_strong(none, kInterrupt);
  return TRUE;
}

}  // namespace

const int kBreakInterrupt = kInterrupt;

// A console has no hang-up the program could outlive: closing it ends the process.
void WatchStopSignals(bool /*hangUp*/) {
  taken.store(0);
  // A program started in a new process group begins with Ctrl-C ignored; take it back.
  SetConsoleCtrlHandler(nullptr, FALSE);
  SetConsoleCtrlHandler(OnControl, TRUE);
}

int TakenStopSignal() { return taken.load(); }

const char* StopSignalName(int /*signal*/) { return "Ctrl-C"; }

void EndBySignal(int /*signal*/) { ExitProcess(static_cast<UINT>(STATUS_CONTROL_C_EXIT)); }

}  // namespace host
