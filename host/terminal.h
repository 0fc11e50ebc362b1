// The host's terminal as the live display needs it: whether standard output is a terminal and
// how large it is, the locale's character set, writes that never fail the run, the input's
// echo and the signals a full-screen display answers. Each call is declared once here and
// defined by the host's twin (terminal_posix.cc, terminal_windows.cc).
#pragma once

#include <cstdint>
#include <string_view>

namespace host::terminal {

bool OutputIsTerminal();
// Whether the environment's terminal type allows drawing: TERM set and not "dumb" on POSIX; on
// Windows, whose console sets none, TERM absent or not "dumb".
bool TerminalTypeUsable();
// The size of the terminal on standard output; false when the host cannot tell.
bool OutputSize(int& columns, int& rows);

// Whether the character set of the user's locale (LC_CTYPE from the environment) is UTF-8.
bool LocaleIsUtf8();

// Writes every byte to standard output, however long the terminal takes to read them. False
// when the terminal failed or is gone (a hang-up); the caller then sends nothing more.
// Async-signal-safe.
bool WriteOutput(std::string_view bytes);

// WriteOutput for a whole frame: a watched signal that comes meanwhile is acted on only once
// the last byte is out, so that what its handler writes never lands inside an escape sequence.
// A terminal that stops reading holds the signal until it reads again.
bool WriteFrame(std::string_view bytes);

// How the display reaches the terminal.
enum class Output {
  kNone,       // it cannot: nothing was changed
  kSequences,  // escape sequences and UTF-8 through WriteOutput and WriteFrame
  kCells,      // a console that does not carry the sequences out: DrawCells
};

// Sets the terminal up for the display for as long as it runs: nothing to do on POSIX; on
// Windows the console's virtual terminal processing and the UTF-8 output code page, where a
// cursor move written to a screen buffer that is not shown is seen to move the cursor one
// column; otherwise (also where the mode cannot be set) the cell path. EndOutput puts back what
// BeginOutput changed, and is harmless when nothing was changed.
Output BeginOutput();
void EndOutput();

// A console cell of the cell path: the character as UTF-16 and the console's attribute bits,
// foreground blue 1, green 2, red 4, intensity 8, the background the same shifted by 4.
struct Cell {
  char16_t character = u' ';
  std::uint16_t attribute = 0x07;
};

// Draws `columns` x `rows` cells, row by row, at the top left of the console's window, puts
// the cursor at `cursorColumn`, `cursorRow` (from 0), shown or not, and sounds `bells` bells.
// False when the console is gone. Only after BeginOutput chose the cell path.
bool DrawCells(const Cell* cells, int columns, int rows, int cursorColumn, int cursorRow,
               bool cursorShown, int bells);

// Turns the echo off on standard input when it is the terminal of standard output and the
// program is in its foreground; typed keys stay queued for whoever reads next. RestoreInput
// undoes exactly that, from any thread or a signal handler; harmless when nothing was changed
// or the terminal is gone.
void SilenceInput();
void RestoreInput();

// Drops the keys typed on standard input and not yet read, when it is a terminal.
void DiscardTypedKeys();

// What the display does on its signals. Both run inside a signal handler, so they may only set
// lock-free flags, read memory and call WriteOutput.
struct SignalActions {
  // The window changed size, or the program goes on after a stop. Null for a display that is
  // no terminal: then only the signals that end the program are watched.
  void (*repaint)();
  void (*leave)();  // the program is about to stop or end: leave the terminal usable
};

// Installs the handlers: a resize calls `repaint`; a suspend (Ctrl-Z) restores the input,
// calls `leave` and stops, and on continuing the input is silenced again and `repaint` called;
// SIGTERM (and Ctrl-\) restores the input, calls `leave` and then ends the program as SIGTERM
// ends it by default. A signal the program was started with ignored stays ignored.
void WatchSignals(const SignalActions& actions);
// The handlers that were there before.
void UnwatchSignals();

// Blocks the watched signals and the break in the calling thread; RestoreSignalMask sets the
// mask that was there before, in the thread that calls it. The display blocks them before its
// thread starts and restores the mask in its thread only, so that a handler never runs beside
// the display's own work; at the end the program's thread gets its mask back.
void BlockWatchedSignals();
void RestoreSignalMask();

}  // namespace host::terminal
