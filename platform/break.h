// Ctrl-Break: the host's Ctrl-C (SIGINT, or the console's Ctrl-C and Ctrl-Break events on
// Windows) only sets a flag. The console tests it after each write and the archive copy between
// blocks. The handler is a host twin: break_posix.cc, break_windows.cc.
#pragma once

namespace platform {

void InstallBreakHandler();
bool BreakRequested();
void RequestBreak();  // what the signal does; tests call it too
void ClearBreak();

}  // namespace platform
