#include "screen/console.h"

#include <cstring>

#include "dos/break_flag.h"
#include "dos/error_stop.h"
#include "pc/display.h"
#include "pc/video.h"

namespace screen {
namespace {

std::uint8_t consoleColour = 0x07;

// BIOS video function 0Fh, asked for in AH, returns the mode in AL.
std::uint8_t CurrentMode() {
  pc::VideoRegisters regs;
  regs.ax = 0x0F00;
  pc::VideoBios(regs);
  return regs.al();
}

void ScrollUp(std::uint8_t* cells) {
  constexpr int kRowBytes = 2 * pc::kColumns;
  pc::DisplayScrolledOff(cells);
  std::memmove(cells, cells + kRowBytes, kRowBytes * (pc::kRows - 1));
  std::uint8_t* bottom = cells + kRowBytes * (pc::kRows - 1);
  for (int i = 0; i < kRowBytes; i += 2) {
    bottom[i] = 0x20;
    bottom[i + 1] = consoleColour;
  }
}

void PutCharacter(std::uint8_t c, pc::CursorPosition& at, std::uint8_t* cells) {
  auto lineFeed = [&] {
    if (at.row < pc::kRows)
      ++at.row;
    else
      ScrollUp(cells);
  };
  switch (c) {
    case 0x0D:
      at.column = 1;
      return;
    case 0x0A:
      lineFeed();
      return;
    case 0x08:
      if (at.column > 1) --at.column;
      return;
    case 0x07:
      pc::DisplayBeep();
      return;
    default: {
      const int index = (at.row - 1) * pc::kColumns + (at.column - 1);
      cells[2 * index] = c;
      cells[2 * index + 1] = consoleColour;
      if (at.column < pc::kColumns) {
        ++at.column;
      } else {
        at.column = 1;
        lineFeed();
      }
    }
  }
}

void Emit(std::string_view text) {
  pc::CursorPosition at = pc::GetCursor();
  std::uint8_t* cells = pc::ActiveTextMemory();
  {
    auto lock = pc::LockScreen();
    for (char c : text) PutCharacter(static_cast<std::uint8_t>(c), at, cells);
  }
  pc::SetCursor(at);
}

}  // namespace

void ConsoleStartup() {
  const std::uint8_t mode = CurrentMode();
  // The mode is settled before the colour is read, because setting a mode changes the cells.
  if (mode > 3 && mode != 7) pc::SetVideoMode(3);
  const pc::CursorPosition at = pc::GetCursor();
  const int index = (at.row - 1) * pc::kColumns + (at.column - 1);
  consoleColour = pc::ActiveTextMemory()[2 * index + 1] & 0x7F;
}

void CheckBreak() {
  pc::DisplayCheck();
  if (!dos::BreakRequested()) return;
  // What is gathered goes out first; the "^C" then shows in the last frame.
  dos::EndProgram(kExitBreak, {dos::StopAction::kBreak, {}}, [] {
    dos::ClearBreak();
    dos::EmptyKeyboardBuffer();
    Emit("^C\r\n");
  });
}

void ConsoleWrite(std::string_view text) {
  Emit(text);
  CheckBreak();
}

void ConsoleWriteLine(std::string_view text) {
  Emit(text);
  Emit("\r\n");
  CheckBreak();
}

std::uint8_t ConsoleColour() { return consoleColour; }

}  // namespace screen
