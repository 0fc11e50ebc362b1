#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "host/streams.h"
#include "host/terminal.h"

namespace host::terminal {
namespace {

HANDLE OutputHandle() { return GetStdHandle(STD_OUTPUT_HANDLE); }
HANDLE InputHandle() { return GetStdHandle(STD_INPUT_HANDLE); }

// What BeginOutput and SilenceInput changed, to be put back.
struct Saved {
  // Under outputMutex().
  bool output = false;    // the mode and the code page are the display's
  bool cells = false;     // the cell path: the cursor's shape and visibility are the display's
  bool tornDown = false;  // the console was given back from the console-control thread
  DWORD outputMode = 0;
  UINT codePage = 0;
  CONSOLE_CURSOR_INFO cursor{};
  // The display's thread's, and the console-control thread's at the end (an atomic handover).
  std::atomic<bool> input{false};
  DWORD inputMode = 0;
};

Saved& saved() {
  static Saved state;
  return state;
}

// Held by every write and draw of the display and by the console's teardown, which can come on
// the console-control thread: the teardown waits for the frame being written and nothing is
// drawn after it. Recursive, as the teardown's last bytes are written under it.
std::recursive_mutex& outputMutex() {
  static std::recursive_mutex mutex;
  return mutex;
}

// Whether the console carries the sequences out: a cursor move written to a screen buffer of
// its own, never shown, must move that buffer's cursor exactly one column.
bool ConsoleCarriesSequences() {
  HANDLE probe =
      CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, CONSOLE_TEXTMODE_BUFFER, nullptr);
  if (probe == INVALID_HANDLE_VALUE) return false;
  bool carried = false;
  DWORD mode = 0;
  if (GetConsoleMode(probe, &mode) &&
      SetConsoleMode(probe, mode | ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING) &&
      SetConsoleCursorPosition(probe, COORD{0, 0})) {
    DWORD put = 0;
    CONSOLE_SCREEN_BUFFER_INFO info;
    carried = WriteConsoleW(probe, L"\x1b[C", 3, &put, nullptr) &&
              GetConsoleScreenBufferInfo(probe, &info) && info.dwCursorPosition.X == 1 &&
              info.dwCursorPosition.Y == 0;
  }
  CloseHandle(probe);
  return carried;
}

// Set by WatchSignals before the size watcher and the console-control handler start, then
// only read by them.
SignalActions actions{};
std::atomic<bool> watching{false};
std::thread sizeWatch;  // the program's thread's: started and joined there
// Set by WatchSignals and cleared by UnwatchSignals, which never run at once.
bool consoleEndWatched = false;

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
    std::lock_guard<std::recursive_mutex> lock(outputMutex());
    if (actions.leave != nullptr) actions.leave();
    EndOutput();
    saved().tornDown = true;
  }
  return FALSE;
}

}  // namespace

bool OutputIsTerminal() {
  DWORD mode = 0;
  return GetConsoleMode(OutputHandle(), &mode) != 0;
}

bool TerminalTypeUsable() {
  const char* term = std::getenv("TERM");
  return term == nullptr || std::string_view(term) != "dumb";
}

bool OutputSize(int& columns, int& rows) {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(OutputHandle(), &info)) return false;
  columns = info.srWindow.Right - info.srWindow.Left + 1;
  rows = info.srWindow.Bottom - info.srWindow.Top + 1;
  return columns > 0 && rows > 0;
}

// The display sends UTF-8: the console gets the UTF-8 output code page while it runs, and the
// picture is UTF-8 text as in a UTF-8 locale on Linux.
bool LocaleIsUtf8() { return true; }

Output BeginOutput() {
  std::lock_guard<std::recursive_mutex> lock(outputMutex());
  Saved& s = saved();
  if (s.output) return Output::kSequences;
  if (s.cells) return Output::kCells;
  HANDLE h = OutputHandle();
  if (!GetConsoleMode(h, &s.outputMode)) return Output::kNone;
  s.tornDown = false;
  if (SetConsoleMode(h,
                     s.outputMode | ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING) &&
      ConsoleCarriesSequences()) {
    s.codePage = GetConsoleOutputCP();
    SetConsoleOutputCP(CP_UTF8);
    s.output = true;
    return Output::kSequences;
  }
  // A console that takes the mode but does not act on the sequences, or an older one.
  SetConsoleMode(h, s.outputMode);
  if (!GetConsoleCursorInfo(h, &s.cursor)) return Output::kNone;
  s.cells = true;
  return Output::kCells;
}

void EndOutput() {
  std::lock_guard<std::recursive_mutex> lock(outputMutex());
  Saved& s = saved();
  if (s.cells) {
    s.cells = false;
    SetConsoleCursorInfo(OutputHandle(), &s.cursor);
  }
  if (!s.output) return;
  s.output = false;
  SetConsoleMode(OutputHandle(), s.outputMode);
  SetConsoleOutputCP(s.codePage);
}

bool DrawCells(const Cell* cells, int columns, int rows, int cursorColumn, int cursorRow,
               bool cursorShown, int bells) {
  std::lock_guard<std::recursive_mutex> lock(outputMutex());
  if (saved().tornDown) return false;
  HANDLE h = OutputHandle();
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(h, &info)) return false;
  std::vector<CHAR_INFO> buffer(static_cast<std::size_t>(columns * rows));
  for (std::size_t i = 0; i < buffer.size(); ++i) {
    buffer[i].Char.UnicodeChar = static_cast<WCHAR>(cells[i].character);
    buffer[i].Attributes = cells[i].attribute;
  }
  SMALL_RECT area{info.srWindow.Left, info.srWindow.Top,
                  static_cast<SHORT>(info.srWindow.Left + columns - 1),
                  static_cast<SHORT>(info.srWindow.Top + rows - 1)};
  if (!WriteConsoleOutputW(h, buffer.data(),
                           COORD{static_cast<SHORT>(columns), static_cast<SHORT>(rows)},
                           COORD{0, 0}, &area))
    return false;
  CONSOLE_CURSOR_INFO cursor;
  if (GetConsoleCursorInfo(h, &cursor)) {
    cursor.bVisible = cursorShown;
    SetConsoleCursorInfo(h, &cursor);
  }
  SetConsoleCursorPosition(h, COORD{static_cast<SHORT>(info.srWindow.Left + cursorColumn),
                                    static_cast<SHORT>(info.srWindow.Top + cursorRow)});
  for (; bells > 0; --bells) {
    DWORD put = 0;
    WriteConsoleW(h, L"\a", 1, &put, nullptr);
  }
  return true;
}

bool WriteOutput(std::string_view bytes) {
  std::lock_guard<std::recursive_mutex> lock(outputMutex());
  HANDLE h = OutputHandle();
  if (h == nullptr || h == INVALID_HANDLE_VALUE) return false;
  DWORD mode = 0;
  if (GetConsoleMode(h, &mode)) {
    if (saved().tornDown) return false;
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

// The output lock already keeps the console's teardown out of a frame.
bool WriteFrame(std::string_view bytes) { return WriteOutput(bytes); }

void SilenceInput() {
  Saved& s = saved();
  DWORD mode = 0;
  if (s.input.load() || !OutputIsTerminal() || !GetConsoleMode(InputHandle(), &mode)) return;
  if ((mode & ENABLE_ECHO_INPUT) == 0) return;
  s.inputMode = mode;
  // Typed keys stay in the console's input buffer, unseen.
  if (SetConsoleMode(InputHandle(), mode & ~ENABLE_ECHO_INPUT)) s.input.store(true);
}

void RestoreInput() {
  Saved& s = saved();
  if (!s.input.exchange(false)) return;
  SetConsoleMode(InputHandle(), s.inputMode);
}

void DiscardTypedKeys() {
  DWORD mode = 0;
  if (GetConsoleMode(InputHandle(), &mode)) FlushConsoleInputBuffer(InputHandle());
}

void WatchSignals(const SignalActions& watched) {
  actions = watched;
  SetConsoleCtrlHandler(OnConsoleEnd, TRUE);
  consoleEndWatched = true;
  if (watched.repaint == nullptr) return;  // the picture display: no frames to repaint
  watching.store(true);
  try {
    sizeWatch = std::thread(WatchSize);
  } catch (...) {
    watching.store(false);  // no repaint on a resize; the frames go on
  }
}

void UnwatchSignals() {
  if (watching.exchange(false) && sizeWatch.joinable()) sizeWatch.join();
  if (!consoleEndWatched) return;
  consoleEndWatched = false;
  SetConsoleCtrlHandler(OnConsoleEnd, FALSE);
}

// Windows delivers console events on a thread of their own: there is no mask to set.
void BlockWatchedSignals() {}
void RestoreSignalMask() {}

}  // namespace host::terminal
