#include "screen/console.h"

#include <cstring>

#include "platform/break.h"
#include "platform/display.h"
#include "platform/error_stop.h"
#include "platform/video.h"

namespace screen {
namespace {

std::uint8_t consoleColour = 0x07;

std::uint8_t CurrentMode() {
  platform::VideoRegisters regs;
  regs.ax = 0x0F00;
  platform::VideoBios(regs);
  return regs.al();
}

void ScrollUp(std::uint8_t* cells) {
  constexpr int kRowBytes = 2 * platform::kColumns;
  std::memmove(cells, cells + kRowBytes, kRowBytes * (platform::kRows - 1));
  std::uint8_t* bottom = cells + kRowBytes * (platform::kRows - 1);
  for (int i = 0; i < kRowBytes; i += 2) {
    bottom[i] = 0x20;
    bottom[i + 1] = consoleColour;
  }
}

void PutCharacter(std::uint8_t c, platform::CursorPosition& at, std::uint8_t* cells) {
  auto lineFeed = [&] {
    if (at.row < platform::kRows) ++at.row;
    else ScrollUp(cells);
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
      platform::DisplayBeep();
      return;
    default: {
      const int index = (at.row - 1) * platform::kColumns + (at.column - 1);
      cells[2 * index] = c;
      cells[2 * index + 1] = consoleColour;
      if (at.column < platform::kColumns) {
        ++at.column;
      } else {
        at.column = 1;
        lineFeed();
      }
    }
  }
}

void Emit(std::string_view text) {
  platform::CursorPosition at = platform::GetCursor();
  std::uint8_t* cells = platform::ActiveTextMemory();
  {
    auto lock = platform::LockScreen();
    for (char c : text) PutCharacter(static_cast<std::uint8_t>(c), at, cells);
  }
  platform::SetCursor(at);
}

}  // namespace

void ConsoleStartup() {
  const std::uint8_t mode = CurrentMode();
  if (mode > 3 && mode != 7) platform::SetVideoMode(3);
  const platform::CursorPosition at = platform::GetCursor();
  const int index = (at.row - 1) * platform::kColumns + (at.column - 1);
  consoleColour = platform::ActiveTextMemory()[2 * index + 1] & 0x7F;
}

void CheckBreak() {
  if (!platform::BreakRequested()) return;
  platform::ClearBreak();
  platform::EmptyKeyboardBuffer();
  Emit("^C\r\n");
  platform::EndProgram(kExitBreak);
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
