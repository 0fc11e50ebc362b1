// The host's standard streams and console, declared once and defined by a POSIX twin
// (host_console_posix.cc) and a Windows twin (host_console_windows.cc).
#pragma once

#include <string>
#include <string_view>

namespace platform::host {

enum class Stream { kOutput, kError };

// How a line of text ends on this host's standard streams: "\n", or "\r\n" on Windows as DOS
// wrote it. Files never change: they are written byte for byte.
extern const std::string_view kLineEnd;

// `text` with each "\n" written as kLineEnd.
std::string TextLines(std::string_view text);

// Writes every byte as it is; false when the stream is gone (the run goes on without it).
bool WriteAll(Stream stream, std::string_view bytes);

// A terminal, or console, is there: isatty on POSIX, GetConsoleMode on Windows (where the NUL
// device is no console).
bool IsTerminal(Stream stream);

// Whether the environment's terminal type allows drawing: TERM set and not "dumb" on POSIX; on
// Windows, where a console sets none, TERM absent or not "dumb".
bool TerminalTypeUsable();

// The terminal's visible size in character cells; false when it tells none.
bool TerminalSize(Stream stream, int& columns, int& rows);

// Makes the console take the renderer's escape sequences and UTF-8 (Windows: virtual terminal
// processing and the UTF-8 output code page; POSIX: nothing to do). False when it cannot, and
// then nothing was changed. EndTerminalOutput puts back what BeginTerminalOutput changed.
bool BeginTerminalOutput();
void EndTerminalOutput();

}  // namespace platform::host
