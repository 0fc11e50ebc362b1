#include "platform/display.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/terminal_render.h"
#include "platform/video.h"

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kFrameInterval = std::chrono::milliseconds(16);

struct DisplayState {
  DisplayKind kind = DisplayKind::kNone;
  bool finished = false;
  Palette palette = Palette::kAnsi;
  ScreenImage shown{};
  CursorPosition shownCursor;
  Clock::time_point lastFrame;
};

DisplayState& State() {
  static DisplayState state;
  return state;
}

void WriteAll(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t put = write(STDOUT_FILENO, bytes.data(), bytes.size());
    if (put < 0) {
      if (errno == EINTR) continue;
      return;  // the display is gone; the run's outcome does not depend on it
    }
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
}

ScreenImage Current() {
  ScreenImage image;
  std::memcpy(image.data(), ActiveTextMemory(), image.size());
  return image;
}

bool TerminalFits() {
  if (!isatty(STDOUT_FILENO)) return false;
  const char* term = std::getenv("TERM");
  if (term == nullptr || *term == '\0' || std::string_view(term) == "dumb") return false;
  winsize size{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0) return false;
  return size.ws_col >= kColumns && size.ws_row >= kRows;
}

void SendFrame(DisplayState& s) {
  ScreenImage now = Current();
  CursorPosition cursor = GetCursor();
  WriteAll(RenderFrame(&s.shown, now, cursor, s.palette));
  s.shown = now;
  s.shownCursor = cursor;
  s.lastFrame = Clock::now();
}

}  // namespace

void DisplayStart() {
  DisplayState& s = State();
  s = DisplayState{};
  if (!TerminalFits()) {
    s.kind = DisplayKind::kPicture;
    return;
  }
  s.kind = DisplayKind::kTerminal;
  const char* colorterm = std::getenv("COLORTERM");
  if (colorterm != nullptr &&
      (std::string_view(colorterm) == "truecolor" || std::string_view(colorterm) == "24bit"))
    s.palette = Palette::kTrueColour;
  s.shown = Current();
  s.shownCursor = GetCursor();
  WriteAll(RenderFrame(nullptr, s.shown, s.shownCursor, s.palette));
  s.lastFrame = Clock::now();
}

void DisplayTick() {
  DisplayState& s = State();
  if (s.kind != DisplayKind::kTerminal || s.finished) return;
  if (Clock::now() - s.lastFrame < kFrameInterval) return;
  CursorPosition cursor = GetCursor();
  if (std::memcmp(s.shown.data(), ActiveTextMemory(), s.shown.size()) == 0 &&
      cursor.column == s.shownCursor.column && cursor.row == s.shownCursor.row)
    return;
  SendFrame(s);
}

void DisplayFinish() {
  DisplayState& s = State();
  if (s.kind == DisplayKind::kNone || s.finished) return;
  s.finished = true;
  if (s.kind == DisplayKind::kTerminal) {
    SendFrame(s);
    WriteAll(RenderEnd(s.shownCursor));
  } else {
    WriteAll(PictureText(Current()));
  }
}

void DisplayBeep() {
  if (State().kind == DisplayKind::kTerminal && !State().finished) WriteAll("\a");
}

DisplayKind CurrentDisplay() { return State().kind; }

}  // namespace platform
