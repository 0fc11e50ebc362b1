// The toolkit's writers and the console on arbitrary positions, sizes, styles and texts:
// nothing outside the 4,000 bytes of the colour text memory is ever touched (the monochrome
// memory lies right behind it and must stay blank), and the cursor stays on the screen.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/break.h"
#include "platform/error_stop.h"
#include "platform/video.h"
#include "screen/console.h"
#include "screen/toolkit.h"

namespace {

class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool Done() const { return pos_ >= size_; }
  std::uint8_t U8() { return pos_ < size_ ? data_[pos_++] : 0; }
  std::int16_t S16() { return static_cast<std::int16_t>(U8() | U8() << 8); }
  std::uint16_t U16() { return static_cast<std::uint16_t>(U8() | U8() << 8); }
  std::string Text() {
    std::string text;
    for (std::uint8_t n = U8(); n > 0 && !Done(); --n) text.push_back(static_cast<char>(U8()));
    return text;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

void Step(Input& in) {
  using namespace screen;
  switch (in.U8() % 13) {
    case 0: { auto x1 = in.U8(), y1 = in.U8(), x2 = in.U8(), y2 = in.U8(), fg = in.U8(), bg = in.U8(), ch = in.U8();
      PaintArea(x1, y1, x2, y2, fg, bg, ch); break; }
    case 1: { auto x1 = in.U8(), y1 = in.U8(), x2 = in.U8(), y2 = in.U8(), fg = in.U8(), bg = in.U8();
      ColourArea(x1, y1, x2, y2, fg, bg); break; }
    case 2: { auto x1 = in.S16(), y1 = in.S16(), x2 = in.S16(), y2 = in.S16(); auto fg = in.U8(), bg = in.U8(); auto st = in.S16();
      FramedWindow(x1, y1, x2, y2, fg, bg, st); break; }
    case 3: { auto x1 = in.S16(), y1 = in.S16(), x2 = in.S16(), y2 = in.S16(); auto fg = in.U8(), bg = in.U8(); auto st = in.S16();
      DrawFrame(x1, y1, x2, y2, fg, bg, st); break; }
    case 4: { auto x1 = in.S16(), y1 = in.S16(), x2 = in.S16(), y2 = in.S16(); auto fg = in.U8(), bg = in.U8();
      ClearArea(x1, y1, x2, y2, fg, bg); break; }
    case 5: { auto c = in.U8(), r = in.U8(), fg = in.U8(), bg = in.U8(); WriteAt(c, r, fg, bg, in.Text()); break; }
    case 6: { auto r = in.U8(), fg = in.U8(), bg = in.U8(); WriteCentred(r, fg, bg, in.Text()); break; }
    case 7: { auto c = in.U8(), r = in.U8(), a = in.U8(); PutText(c, r, a, in.Text()); break; }
    case 8: { auto c = in.U8(), r = in.U8(); PutChars(c, r, in.Text()); break; }
    case 9: { auto c = in.U8(), r = in.U8(), a = in.U8(); auto n = in.U16(); PutAttrs(c, r, a, n); break; }
    case 10: { auto c = in.U8(), r = in.U8(); PlaceCursor(c, r); break; }
    case 11: ConsoleWrite(in.Text()); break;
    case 12: ConsoleWriteLine(in.Text()); break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  platform::ResetVideo();
  platform::ClearBreak();
  screen::ConsoleStartup();
  screen::ToolkitStartup();
  Input in(data, size);
  try {
    while (!in.Done()) Step(in);
  } catch (const platform::ProgramExit& exit) {
    if (exit.code != platform::kErrorOverflow) std::abort();
  }
  const std::uint8_t* mono = platform::TextMemory(platform::kMonoSegment);
  for (int i = 0; i < platform::kScreenBytes; i += 2)
    if (mono[i] != 0x20 || mono[i + 1] != 0x07) std::abort();
  const platform::CursorPosition at = platform::GetCursor();
  if (at.column < 1 || at.column > 80 || at.row < 1 || at.row > 25) std::abort();
  platform::VideoRegisters regs;
  regs.ax = 0x0F00;
  platform::VideoBios(regs);
  if (regs.al() != 3) std::abort();
  return 0;
}
