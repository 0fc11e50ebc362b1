/*
 * Reaches the standard streams through Windows handles, looked up again at each use.
 * BeginTerminalOutput keeps the console's old mode and code page in one static record, from which
 * EndTerminalOutput restores them. A second Begin needs an End before it, or the changed settings
 * would be recorded as the old ones.
 */
#include <windows.h>

#include <algorithm>
#include <cstdlib>

#include "platform/host_console.h"

namespace platform::host {

const std::string_view kLineEnd = "\r\n";

namespace {

HANDLE Handle(Stream stream) {
  return GetStdHandle(stream == Stream::kOutput ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
}

struct SavedConsole {
  bool changed = false;
  DWORD mode = 0;
  UINT codePage = 0;
};

SavedConsole& Saved() {
  static SavedConsole saved;
  return saved;
}

}  // namespace

std::string TextLines(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 16);
  for (char c : text) {
    if (c == '\n') out += kLineEnd;
    else out.push_back(c);
  }
  return out;
}

bool WriteAll(Stream stream, std::string_view bytes) {
  HANDLE h = Handle(stream);
  // GetStdHandle gives null when the process has no such stream and INVALID_HANDLE_VALUE when it
  // fails.
  if (h == nullptr || h == INVALID_HANDLE_VALUE) return false;
  while (!bytes.empty()) {
    DWORD put = 0;
    // The cap of 1 MiB a call also keeps the size within a DWORD.
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 20));
    if (!WriteFile(h, bytes.data(), chunk, &put, nullptr)) return false;
    // WriteFile may take fewer bytes than offered, so only those it reports are dropped.
    bytes.remove_prefix(put);
  }
  return true;
}

bool IsTerminal(Stream stream) {
  DWORD mode = 0;
  return GetConsoleMode(Handle(stream), &mode) != 0;
}

bool TerminalTypeUsable() {
  const char* term = std::getenv("TERM");
  return term == nullptr || std::string_view(term) != "dumb";
}

bool TerminalSize(Stream stream, int& columns, int& rows) {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(Handle(stream), &info)) return false;
  // The window's edges are inclusive: Left 0 and Right 79 make 80 columns.
  columns = info.srWindow.Right - info.srWindow.Left + 1;
  rows = info.srWindow.Bottom - info.srWindow.Top + 1;
  return true;
}

bool BeginTerminalOutput() {
  SavedConsole& saved = Saved();
  HANDLE h = Handle(Stream::kOutput);
  if (!GetConsoleMode(h, &saved.mode)) return false;
  if (!SetConsoleMode(h, saved.mode | ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING))
    return false;
  saved.codePage = GetConsoleOutputCP();
  SetConsoleOutputCP(CP_UTF8);
  // Set only after the mode change succeeded, so that EndTerminalOutput does nothing after a
  // failed Begin.
  saved.changed = true;
  return true;
}

void EndTerminalOutput() {
  SavedConsole& saved = Saved();
  if (!saved.changed) return;
  SetConsoleMode(Handle(Stream::kOutput), saved.mode);
  SetConsoleOutputCP(saved.codePage);
  saved.changed = false;
}

}  // namespace platform::host
