// Ctrl-Break: SIGINT, the host's Ctrl-C, only sets a flag. The console tests it after each
// write and the archive copy between blocks.
#pragma once

namespace platform {

void InstallBreakHandler();
bool BreakRequested();
void RequestBreak();  // what the signal does; tests call it too
void ClearBreak();

// For a helper thread, first thing: no signal is ever handled on it, so Ctrl-C and the
// display's signals are met by the program's own threads as before.
void BlockSignalsOnThisThread();

// Drops the keys typed ahead and not yet read (the terminal's input queue), as a break does on
// the PC; nothing when standard input is no terminal.
void EmptyKeyboardBuffer();

}  // namespace platform
