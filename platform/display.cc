/*
 * Shows the program's text memory on standard output, either as a live terminal or as one text
 * picture at the end. DisplayStart makes that choice and, on a terminal, draws the whole screen;
 * DisplayTick then compares the memory with the copy last sent and has SendFrame send what
 * differs, and DisplayFinish sends the last frame or the picture. The calls share one
 * DisplayState, whose kind is kNone until DisplayStart runs, which is what makes earlier calls do
 * nothing.
 */
#include "platform/display.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/host_console.h"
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
  // The cells the terminal was last sent, against which the next frame is worked out; it must
  // change with every frame, or later changes would be missed.
  ScreenImage shown{};
  CursorPosition shownCursor;
  Clock::time_point lastFrame;
};

DisplayState& State() {
  static DisplayState state;
  return state;
}

// A display that is gone is let go: the run's outcome does not depend on it.
void WriteAll(std::string_view bytes) { host::WriteAll(host::Stream::kOutput, bytes); }

ScreenImage Current() {
  ScreenImage image;
  std::memcpy(image.data(), ActiveTextMemory(), image.size());
  return image;
}

bool TerminalFits() {
  if (!host::IsTerminal(host::Stream::kOutput) || !host::TerminalTypeUsable()) return false;
  int columns = 0, rows = 0;
  if (!host::TerminalSize(host::Stream::kOutput, columns, rows)) return false;
  // BeginTerminalOutput comes last, so it runs only when every other test has passed; its failure
  // selects the picture too.
  return columns >= kColumns && rows >= kRows && host::BeginTerminalOutput();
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
  // Nothing is recorded on this early return, so the change still differs from `shown` and goes
  // out with a later tick.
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
  // Set before anything is written, so a second call returns at once.
  s.finished = true;
  if (s.kind == DisplayKind::kTerminal) {
    // Sent without the interval test, so a change made 5 ms after the previous frame still shows.
    SendFrame(s);
    WriteAll(RenderEnd(s.shownCursor));
    host::EndTerminalOutput();
  } else {
    WriteAll(host::TextLines(PictureText(Current())));
  }
}

void DisplayBeep() {
  if (State().kind == DisplayKind::kTerminal && !State().finished) WriteAll("\a");
}

DisplayKind CurrentDisplay() { return State().kind; }

}  // namespace platform
