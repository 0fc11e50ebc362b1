#include "screen/toolkit.h"

#include <algorithm>

#include "dos/checked_sums.h"
#include "pc/video.h"

namespace screen {
namespace {

using enum dos::StopAction;

using dos::ErrorPlace;

// Null until DetectVideo has run; Base then uses the active text memory instead.
std::uint8_t* screenBase = nullptr;
bool avoidSnow = false;

constexpr std::size_t kTextLimit = 80;

// One place per computation that can overflow.
constexpr ErrorPlace kClearWidth{0x0030, 0x0012, kCount};
constexpr ErrorPlace kFrameInnerLeft{0x0030, 0x0041, kCount};
constexpr ErrorPlace kFrameInnerTop{0x0030, 0x0047, kCount};
constexpr ErrorPlace kFrameInnerBottom{0x0030, 0x004D, kCount};
constexpr ErrorPlace kFrameEdge{0x0030, 0x0053, kCount};
constexpr ErrorPlace kWindowInner{0x0030, 0x0077, kCount};

struct FrameChars {
  char topLeft, topRight, bottomLeft, bottomRight, horizontal, vertical;
};

FrameChars StyleChars(std::int16_t style) {
  switch (style) {
    case 0:
      return {'\x20', '\x20', '\x20', '\x20', '\x20', '\x20'};
    case 1:
      return {'\xDA', '\xBF', '\xC0', '\xD9', '\xC4', '\xB3'};
    case 2:
      return {'\xC9', '\xBB', '\xC8', '\xBC', '\xCD', '\xBA'};
    case 3:
      return {'\xD6', '\xB7', '\xD3', '\xBD', '\xC4', '\xBA'};
    case 4:
      return {'\xD5', '\xB8', '\xD4', '\xBE', '\xCD', '\xB3'};
    default: {
      const char c = static_cast<char>(style & 0xFF);
      return {c, c, c, c, c, c};
    }
  }
}

// Row 0 counts as the 256th row: 80 * 255 = 20400, far past the last cell, so its writes are
// dropped. Column 0 of row 1 gives -1, which is off the screen too.
long FirstIndex(std::uint8_t column, std::uint8_t row) {
  return 80L * ((row + 255) % 256) + (column - 1L);
}

// Waits for a retrace before a store where the adapter would show snow. A vertical retrace
// may begin while a horizontal one is still on, so bit 3 is tested after every read until the
// horizontal retrace ends; then the store waits for the next horizontal one to begin.
void BeforeStore() {
  if (!avoidSnow) return;
  std::uint8_t status;
  do {
    status = pc::ReadDisplayStatus();
    if (status & 0x08) return;
  } while (status & 0x01);
  while (!(status & 0x01)) status = pc::ReadDisplayStatus();
}

std::uint8_t* Base() { return screenBase != nullptr ? screenBase : pc::ActiveTextMemory(); }

std::string_view Cut(std::string_view text) {
  return text.substr(0, std::min(text.size(), kTextLimit));
}

// Keeps the low byte, so -1 becomes 255 and 300 becomes 44.
std::uint8_t Low8(int value) { return static_cast<std::uint8_t>(value & 0xFF); }

// Makes `count` stores into consecutive cells from (column, row), each by `store`(cell, i) on
// the cell's two bytes; cells off the screen are skipped, without a step over each of them (a
// row far off the screen costs nothing).
template <typename Store>
void StoreCells(std::uint8_t column, std::uint8_t row, std::size_t count, Store store) {
  // The range is cut at both ends before the loop, and `store` still gets the place within the
  // whole text. Five characters from column 0, row 1 have first = -1, so i runs from 1 to 4 and
  // the first character is dropped. Ten from column 78, row 25 have first = 1997, so only i = 0 to
  // 2 are stored.
  const long first = FirstIndex(column, row);
  const long begin = std::max(0L, -first);
  const long end = std::min(static_cast<long>(count), pc::kCells - first);
  std::uint8_t* base = Base();
  // A frame shows a write whole or not at all.
  auto lock = pc::LockScreen();
  for (long i = begin; i < end; ++i) {
    BeforeStore();
    store(base + 2 * (first + i), static_cast<std::size_t>(i));
  }
}

}  // namespace

// Foreground 7 on background 1 gives 0x17. A foreground above 15 runs into the background bits.
std::uint8_t MakeAttr(std::uint8_t fg, std::uint8_t bg) { return Low8(fg | (bg * 16)); }

// A count above 80 gives one character, not 80 of them; 0 gives an empty text, which writes
// nothing.
Text CharRun(std::uint8_t n, char ch) {
  if (n == 0) return {};
  if (n > 80) return Text(1, ch);
  return Text(n, ch);
}

void PutText(std::uint8_t column, std::uint8_t row, std::uint8_t attribute, std::string_view text) {
  const std::string_view cut = Cut(text);
  StoreCells(column, row, cut.size(), [&](std::uint8_t* cell, std::size_t i) {
    cell[0] = static_cast<std::uint8_t>(cut[i]);
    cell[1] = attribute;
  });
}

void PutChars(std::uint8_t column, std::uint8_t row, std::string_view text) {
  const std::string_view cut = Cut(text);
  StoreCells(column, row, cut.size(), [&](std::uint8_t* cell, std::size_t i) {
    cell[0] = static_cast<std::uint8_t>(cut[i]);
  });
}

// The count is not held to 80 as texts are: a long run colours on over the following rows, up to
// the last cell.
void PutAttrs(std::uint8_t column, std::uint8_t row, std::uint8_t attribute, std::uint16_t count) {
  StoreCells(column, row, count, [&](std::uint8_t* cell, std::size_t) { cell[1] = attribute; });
}

void ColourArea(std::uint8_t x1, std::uint8_t y1, std::uint8_t x2, std::uint8_t y2, std::uint8_t fg,
                std::uint8_t bg) {
  const std::uint8_t width = Low8(x2 - x1 + 1);
  for (int row = y1; row <= y2; ++row) PutAttrs(x1, Low8(row), MakeAttr(fg, bg), width);
}

void PaintArea(std::uint8_t x1, std::uint8_t y1, std::uint8_t x2, std::uint8_t y2, std::uint8_t fg,
               std::uint8_t bg, std::uint8_t ch) {
  ColourArea(x1, y1, x2, y2, fg, bg);
  const Text run = CharRun(Low8(x2 - x1 + 1), static_cast<char>(ch));
  for (int row = y1; row <= y2; ++row) PutChars(x1, Low8(row), run);
}

void ClearArea(std::int16_t x1, std::int16_t y1, std::int16_t x2, std::int16_t y2, std::uint8_t fg,
               std::uint8_t bg) {
  if (x2 > 80) x2 = 80;
  if (y1 > y2) return;  // no row, so no width either: nothing can overflow
  const std::int16_t width = dos::Add16(dos::Add16(x2, -x1, kClearWidth), 1, kClearWidth);
  const Text run = CharRun(Low8(width), ' ');
  for (int row = y1; row <= y2; ++row) PutText(Low8(x1), Low8(row), MakeAttr(fg, bg), run);
}

void DrawFrame(std::int16_t x1, std::int16_t y1, std::int16_t x2, std::int16_t y2, std::uint8_t fg,
               std::uint8_t bg, std::int16_t style) {
  const FrameChars f = StyleChars(style);
  const std::uint8_t a = MakeAttr(fg, bg);
  auto edge = [&](std::int16_t row) {
    const std::int16_t left = dos::Add16(x1, 1, kFrameInnerLeft);
    const std::int16_t width = dos::Add16(dos::Add16(x2, -x1, kFrameEdge), -1, kFrameEdge);
    PutText(Low8(left), Low8(row), a, CharRun(Low8(width), f.horizontal));
  };
  auto corner = [&](std::int16_t column, std::int16_t row, const char& c) {
    PutText(Low8(column), Low8(row), a, std::string_view(&c, 1));
  };
  corner(x1, y1, f.topLeft);
  edge(y1);
  corner(x2, y1, f.topRight);
  const std::int16_t top = dos::Add16(y1, 1, kFrameInnerTop);
  const std::int16_t bottom = dos::Add16(y2, -1, kFrameInnerBottom);
  for (int row = top; row <= bottom; ++row) {
    corner(x1, static_cast<std::int16_t>(row), f.vertical);
    corner(x2, static_cast<std::int16_t>(row), f.vertical);
  }
  corner(x1, y2, f.bottomLeft);
  edge(y2);
  corner(x2, y2, f.bottomRight);
}

void FramedWindow(std::int16_t x1, std::int16_t y1, std::int16_t x2, std::int16_t y2,
                  std::uint8_t fg, std::uint8_t bg, std::int16_t style) {
  DrawFrame(x1, y1, x2, y2, fg, bg, style);
  // Clears only what lies inside the frame: 1, 1 to 80, 25 becomes 2, 1 + 1 to 79, 24. The four
  // sums share one error place, so the order in which the compiler works them out does not show in
  // a stop.
  ClearArea(dos::Add16(x1, 1, kWindowInner), dos::Add16(y1, 1, kWindowInner),
            dos::Add16(x2, -1, kWindowInner), dos::Add16(y2, -1, kWindowInner), fg, bg);
}

void WriteAt(std::uint8_t column, std::uint8_t row, std::uint8_t fg, std::uint8_t bg,
             std::string_view text) {
  PutText(column, row, MakeAttr(fg, bg), Cut(text));
}

void WriteCentred(std::uint8_t row, std::uint8_t fg, std::uint8_t bg, std::string_view text) {
  const std::string_view cut = Cut(text);
  // Half the length is rounded down, so texts of 10 and 11 characters both start in column 35.
  PutText(Low8(40 - static_cast<int>(cut.size() / 2)), row, MakeAttr(fg, bg), cut);
}

void PlaceCursor(std::uint8_t column, std::uint8_t row) {
  if (column < 1 || column > pc::kColumns || row < 1 || row > pc::kRows) return;
  pc::VideoRegisters regs;
  regs.ax = 0x0200;
  // BIOS function 02h takes the row in DH and the column in DL, both from 0: column 10, row 5
  // becomes 0x0409.
  regs.dx = static_cast<std::uint16_t>((row - 1) << 8 | (column - 1));
  pc::VideoBios(regs);
}

// Asks for a VGA, then an MCGA, then an EGA. The first two show themselves by returning the
// function number in AL. The EGA query is judged by CX, which is preset to 0xFFFF and stays so
// when no adapter answers.
bool HasEgaOrBetter() {
  pc::VideoRegisters vga;
  vga.ax = 0x1C00;
  vga.cx = 0x0007;
  pc::VideoBios(vga);
  if (vga.al() == 0x1C) return true;

  pc::VideoRegisters mcga;
  mcga.ax = 0x1200;
  mcga.bx = 0x0032;
  pc::VideoBios(mcga);
  if (mcga.al() == 0x12) return true;

  pc::VideoRegisters ega;
  ega.ax = 0x1200;
  ega.bx = 0x0010;
  ega.cx = 0xFFFF;
  pc::VideoBios(ega);
  return ega.cx != 0xFFFF;
}

void DetectVideo() {
  pc::VideoRegisters regs;
  regs.ax = 0x0F00;
  pc::VideoBios(regs);
  // Mode 7 is the monochrome text mode, which has its own memory segment and needs no wait. In the
  // other modes only an adapter older than the EGA makes the stores wait.
  if (regs.al() == 7) {
    screenBase = pc::TextMemory(pc::kMonoSegment);
    avoidSnow = false;
  } else {
    screenBase = pc::TextMemory(pc::kColourSegment);
    avoidSnow = !HasEgaOrBetter();
  }
}

void ToolkitStartup() { DetectVideo(); }

std::uint8_t* ScreenBase() { return screenBase; }
bool AvoidSnow() { return avoidSnow; }

}  // namespace screen
