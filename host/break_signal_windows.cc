#include <windows.h>

#include "host/break_signal.h"

namespace host {
namespace {

void (*breakAction)() = nullptr;

BOOL WINAPI OnControl(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  if (breakAction != nullptr) breakAction();
  return TRUE;
}

}  // namespace

void WatchBreak(void (*onBreak)()) {
  breakAction = onBreak;
  // A program started in a new process group begins with Ctrl-C ignored; take it back.
  SetConsoleCtrlHandler(nullptr, FALSE);
  SetConsoleCtrlHandler(OnControl, TRUE);
}

}  // namespace host
