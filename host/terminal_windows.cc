#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "pc/console_cells.h"
#include "host/streams.h"
#include "host/terminal.h"

namespace host::terminal {
namespace {

HANDLE Output() { return GetStdHandle(STD_OUTPUT_HANDLE); }
HANDLE Input() { return GetStdHandle(STD_INPUT_HANDLE); }

// What BeginOutput and SilenceInput changed, to be put back.
struct Saved {
  bool output = false;
  DWORD outputMode = 0;
  UINT codePage = 0;
  std::atomic<bool> input{false};
  DWORD inputMode = 0;
};

Saved& saved() {
  static Saved state;
  return state;
}

// A console without virtual terminal sequences: the renderer's bytes are played onto cells
// here and the cells drawn with WriteConsoleOutputW.
std::unique_ptr<pc::ConsoleCells> cells;

void DrawCells() {
  HANDLE h = Output();
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(h, &info)) return;
  const int columns = cells->columns(), rows = cells->rows();
  std::vector<CHAR_INFO> buffer(static_cast<std::size_t>(columns * rows));
  for (int row = 0; row < rows; ++row)
    for (int column = 0; column < columns; ++column) {
      const pc::ConsoleCell& cell = cells->At(column, row);
      CHAR_INFO& out = buffer[static_cast<std::size_t>(row * columns + column)];
      out.Char.UnicodeChar = static_cast<WCHAR>(cell.character);
      out.Attributes = cell.attribute;
    }
  SMALL_RECT area{info.srWindow.Left, info.srWindow.Top,
                  static_cast<SHORT>(info.srWindow.Left + columns - 1),
                  static_cast<SHORT>(info.srWindow.Top + rows - 1)};
  WriteConsoleOutputW(h, buffer.data(),
                      COORD{static_cast<SHORT>(columns), static_cast<SHORT>(rows)}, COORD{0, 0},
                      &area);
  CONSOLE_CURSOR_INFO cursor;
  if (GetConsoleCursorInfo(h, &cursor)) {
    cursor.bVisible = cells->cursorShown();
    SetConsoleCursorInfo(h, &cursor);
  }
  SetConsoleCursorPosition(h, COORD{static_cast<SHORT>(info.srWindow.Left + cells->cursorColumn()),
                                    static_cast<SHORT>(info.srWindow.Top + cells->cursorRow())});
  for (int bells = cells->TakeBells(); bells > 0; --bells) {
    DWORD put = 0;
    WriteConsoleW(h, L"\a", 1, &put, nullptr);
  }
}

SignalActions actions{};
std::atomic<bool> watching{false};
std::thread sizeWatch;

// The console sends no signal when its window changes size: a watcher compares the size a few
// times a second and asks for a repaint when it changed.
void WatchSize() {
  int columns = 0, rows = 0;
  OutputSize(columns, rows);
  while (watching.load()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    int nowColumns = 0, nowRows = 0;
    if (OutputSize(nowColumns, nowRows) && (nowColumns != columns || nowRows != rows)) {
      columns = nowColumns;
      rows = nowRows;
      actions.repaint();
    }
  }
}

// Closing the console window, logging off or shutting down ends the program: the console is
// left usable first. The default handling then goes on.
BOOL WINAPI OnConsoleEnd(DWORD event) {
  if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) {
    RestoreInput();
    if (actions.leave != nullptr) actions.leave();
    EndOutput();
  }
  return FALSE;
}

}  // namespace

bool OutputIsTerminal() {
  DWORD mode = 0;
  return GetConsoleMode(Output(), &mode) != 0;
}

bool TerminalTypeUsable() {
  const char* term = std::getenv("TERM");
  return term == nullptr || std::string_view(term) != "dumb";
}

bool OutputSize(int& columns, int& rows) {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(Output(), &info)) return false;
  columns = info.srWindow.Right - info.srWindow.Left + 1;
  rows = info.srWindow.Bottom - info.srWindow.Top + 1;
  return columns > 0 && rows > 0;
}

// The display sends UTF-8: the console gets the UTF-8 output code page while it runs, and the
// picture is UTF-8 text as in a UTF-8 locale on Linux.
bool LocaleIsUtf8() { return true; }

bool BeginOutput() {
  Saved& s = saved();
  if (s.output || cells) return true;
  HANDLE h = Output();
  if (!GetConsoleMode(h, &s.outputMode)) return false;
  if (!SetConsoleMode(
          h, s.outputMode | ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING)) {
    // An older console: the display draws the cells itself.
    int columns = 0, rows = 0;
    if (!OutputSize(columns, rows)) return false;
    cells = std::make_unique<pc::ConsoleCells>(columns, rows);
    return true;
  }
  s.codePage = GetConsoleOutputCP();
  SetConsoleOutputCP(CP_UTF8);
  s.output = true;
  return true;
}

void EndOutput() {
  cells.reset();
  Saved& s = saved();
  if (!s.output) return;
  s.output = false;
  SetConsoleMode(Output(), s.outputMode);
  SetConsoleOutputCP(s.codePage);
}

bool WriteOutput(std::string_view bytes) {
  if (cells) {
    cells->Play(bytes);
    DrawCells();
    return true;
  }
  HANDLE h = Output();
  if (h == nullptr || h == INVALID_HANDLE_VALUE) return false;
  DWORD mode = 0;
  if (GetConsoleMode(h, &mode)) {
    // A console shows bytes through its own code page (the OEM one, unless the display set
    // UTF-8): the display's UTF-8 goes to it as UTF-16, the same under any code page.
    const int length =
        MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), wide.data(),
                        length);
    for (std::wstring_view rest = wide; !rest.empty();) {
      DWORD put = 0;
      const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(rest.size(), 1u << 16));
      if (!WriteConsoleW(h, rest.data(), chunk, &put, nullptr) || put == 0) return false;
      rest.remove_prefix(put);
    }
    return true;
  }
  return host::WriteAll(host::Stream::kOutput, bytes);
}

void SilenceInput() {
  Saved& s = saved();
  DWORD mode = 0;
  if (s.input.load() || !OutputIsTerminal() || !GetConsoleMode(Input(), &mode)) return;
  if ((mode & ENABLE_ECHO_INPUT) == 0) return;
  s.inputMode = mode;
  // Typed keys stay in the console's input buffer, unseen.
  if (SetConsoleMode(Input(), mode & ~ENABLE_ECHO_INPUT)) s.input.store(true);
}

void RestoreInput() {
  Saved& s = saved();
  if (!s.input.exchange(false)) return;
  SetConsoleMode(Input(), s.inputMode);
}

void DiscardTypedKeys() {
  DWORD mode = 0;
  if (GetConsoleMode(Input(), &mode)) FlushConsoleInputBuffer(Input());
}

void WatchSignals(const SignalActions& watched) {
  actions = watched;
  SetConsoleCtrlHandler(OnConsoleEnd, TRUE);
  watching.store(true);
  try {
    sizeWatch = std::thread(WatchSize);
  } catch (...) {
    watching.store(false);  // no repaint on a resize; the frames go on
  }
}

void UnwatchSignals() {
  if (!watching.exchange(false)) return;
  if (sizeWatch.joinable()) sizeWatch.join();
  SetConsoleCtrlHandler(OnConsoleEnd, FALSE);
}

// Windows delivers console events on a thread of their own: there is no mask to set.
void BlockWatchedSignals() {}
void RestoreSignalMask() {}

}  // namespace host::terminal
