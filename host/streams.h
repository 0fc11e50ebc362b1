// The host's standard streams as the programs write text to them, declared once and defined by
// a POSIX twin (streams_posix.cc) and a Windows twin (streams_windows.cc). The live
// display's terminal is terminal.h.
#pragma once

#include <string>
#include <string_view>

namespace host {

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

}  // namespace host
