// Ctrl-Break: SIGINT, the host's Ctrl-C, only sets a flag. The console tests it after each
// write and the archive copy between blocks.
#pragma once

namespace dos {

void InstallBreakHandler();
bool BreakRequested();
void RequestBreak();  // what the signal does; tests call it too
void ClearBreak();

// Drops the keys typed ahead and not yet read (the terminal's input queue), as a break does on
// the PC; nothing when standard input is no terminal.
void EmptyKeyboardBuffer();

}  // namespace dos
