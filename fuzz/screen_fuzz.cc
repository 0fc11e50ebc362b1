// The toolkit's writers and the console on arbitrary positions, sizes, styles and texts, against
// a plain model of the 2,000 cells written from the writers' rules: after every call the text
// memory and the cursor equal the model's, and a 16-bit overflow stops both at the same call with
// the same cells written. Nothing outside the 4,000 bytes of the colour text memory is ever
// touched (the monochrome memory lies right behind it and must stay blank).
//
// Positions and sizes of the 16-bit calls are mostly small (the screen and a margin round it) or
// next to the ends of the 16-bit range, and only now and then any 16-bit value. A span of more
// than 512 rows is cut back to its length modulo 512: rows reach the cell writers as 8 bits, so
// a longer span only writes the same cells again, and spans of 30,000 rows were where this
// target's time went.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "dos/break_flag.h"
#include "dos/checked_sums.h"
#include "dos/error_stop.h"
#include "pc/video.h"
#include "screen/console.h"
#include "screen/toolkit.h"
#include "tests/support/toolkit_parts.h"

namespace {

class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool Done() const { return pos_ >= size_; }
  std::uint8_t U8() { return pos_ < size_ ? data_[pos_++] : 0; }
  std::uint16_t U16() { return static_cast<std::uint16_t>(U8() | U8() << 8); }
  // -32 to 191 for bytes below E0h; 32767 down to 32752 for E0h to EFh; -32768 up to -32761 for
  // F0h to F7h; the next two bytes as they are for F8h and above.
  std::int16_t S16() {
    const std::uint8_t b = U8();
    if (b < 0xE0) return static_cast<std::int16_t>(b - 32);
    if (b < 0xF0) return static_cast<std::int16_t>(32767 - (b & 0x0F));
    if (b < 0xF8) return static_cast<std::int16_t>(-32768 + (b & 0x07));
    return static_cast<std::int16_t>(U16());
  }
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

// The screen as the writers' rules describe it, kept apart from the toolkit's code. Cell
// (x, y) is index 80 * ((y - 1) mod 256) + (x - 1); a write of n cells covers n indices in a row
// and only indices 0 to 1999 are on the screen. Rows are 8-bit once they reach a writer, so a
// row loop of more than 256 rows that writes the same run on every row is done over 256 rows.
class CellModel {
 public:
  struct Overflow {};

  CellModel() {
    for (int i = 0; i < pc::kCells; ++i) {
      cells_[2 * i] = 0x20;
      cells_[2 * i + 1] = 0x07;
    }
  }
  const std::uint8_t* Cells() const { return cells_.data(); }
  int Column() const { return column_; }
  int Row() const { return row_; }

  void PutText(std::uint8_t column, std::uint8_t row, std::uint8_t attribute,
               std::string_view text) {
    text = Cut(text);
    Store(column, row, text.size(), [&](std::uint8_t* cell, std::size_t i) {
      cell[0] = static_cast<std::uint8_t>(text[i]);
      cell[1] = attribute;
    });
  }
  void PutChars(std::uint8_t column, std::uint8_t row, std::string_view text) {
    text = Cut(text);
    Store(column, row, text.size(),
          [&](std::uint8_t* cell, std::size_t i) { cell[0] = static_cast<std::uint8_t>(text[i]); });
  }
  void PutAttrs(std::uint8_t column, std::uint8_t row, std::uint8_t attribute,
                std::uint16_t count) {
    Store(column, row, count, [&](std::uint8_t* cell, std::size_t) { cell[1] = attribute; });
  }

  void ColourArea(std::uint8_t x1, std::uint8_t y1, std::uint8_t x2, std::uint8_t y2,
                  std::uint8_t fg, std::uint8_t bg) {
    const std::uint8_t width = Low8(x2 - x1 + 1);
    for (int row = y1; row <= y2; ++row) PutAttrs(x1, Low8(row), Attr(fg, bg), width);
  }
  void PaintArea(std::uint8_t x1, std::uint8_t y1, std::uint8_t x2, std::uint8_t y2,
                 std::uint8_t fg, std::uint8_t bg, std::uint8_t ch) {
    ColourArea(x1, y1, x2, y2, fg, bg);
    const std::string run = Run(Low8(x2 - x1 + 1), static_cast<char>(ch));
    for (int row = y1; row <= y2; ++row) PutChars(x1, Low8(row), run);
  }
  void ClearArea(std::int16_t x1, std::int16_t y1, std::int16_t x2, std::int16_t y2,
                 std::uint8_t fg, std::uint8_t bg) {
    if (x2 > 80) x2 = 80;
    for (int row = y1; row <= std::min<int>(y2, y1 + 255); ++row)
      PutText(Low8(x1), Low8(row), Attr(fg, bg), Run(Low8(Sum(Sum(x2, -x1), 1)), ' '));
  }
  void DrawFrame(std::int16_t x1, std::int16_t y1, std::int16_t x2, std::int16_t y2,
                 std::uint8_t fg, std::uint8_t bg, std::int16_t style) {
    static const char* const kStyles[] = {"\x20\x20\x20\x20\x20\x20", "\xDA\xBF\xC0\xD9\xC4\xB3",
                                          "\xC9\xBB\xC8\xBC\xCD\xBA", "\xD6\xB7\xD3\xBD\xC4\xBA",
                                          "\xD5\xB8\xD4\xBE\xCD\xB3"};
    const std::string six = style >= 0 && style <= 4
                                ? std::string(kStyles[style])
                                : std::string(6, static_cast<char>(style & 0xFF));
    const std::uint8_t a = Attr(fg, bg);
    auto one = [&](std::int16_t x, std::int16_t y, int which) {
      PutText(Low8(x), Low8(y), a, six.substr(which, 1));
    };
    auto edge = [&](std::int16_t y) {
      const std::int16_t left = Sum(x1, 1);
      PutText(Low8(left), Low8(y), a, Run(Low8(Sum(Sum(x2, -x1), -1)), six[4]));
    };
    one(x1, y1, 0);
    edge(y1);
    one(x2, y1, 1);
    const std::int16_t top = Sum(y1, 1), bottom = Sum(y2, -1);
    for (int row = top; row <= std::min<int>(bottom, top + 255); ++row) {
      one(x1, static_cast<std::int16_t>(row), 5);
      one(x2, static_cast<std::int16_t>(row), 5);
    }
    one(x1, y2, 2);
    edge(y2);
    one(x2, y2, 3);
  }
  void FramedWindow(std::int16_t x1, std::int16_t y1, std::int16_t x2, std::int16_t y2,
                    std::uint8_t fg, std::uint8_t bg, std::int16_t style) {
    DrawFrame(x1, y1, x2, y2, fg, bg, style);
    const std::int16_t left = Sum(x1, 1), top = Sum(y1, 1), right = Sum(x2, -1),
                       bottom = Sum(y2, -1);
    ClearArea(left, top, right, bottom, fg, bg);
  }
  void WriteAt(std::uint8_t column, std::uint8_t row, std::uint8_t fg, std::uint8_t bg,
               std::string_view text) {
    PutText(column, row, Attr(fg, bg), text);
  }
  void WriteCentred(std::uint8_t row, std::uint8_t fg, std::uint8_t bg, std::string_view text) {
    PutText(Low8(40 - static_cast<int>(Cut(text).size() / 2)), row, Attr(fg, bg), text);
  }
  void PlaceCursor(std::uint8_t column, std::uint8_t row) {
    if (column >= 1 && column <= 80 && row >= 1 && row <= 25) column_ = column, row_ = row;
  }

  // The console: at the cursor in the console colour (07h, from the blank cell under the cursor
  // at start-up); CR, LF, BS and BEL act; past column 80 on to the next row; a line feed from
  // row 25 scrolls the whole screen.
  void ConsoleWrite(std::string_view text) {
    for (char c : text) {
      switch (c) {
        case '\r':
          column_ = 1;
          break;
        case '\n':
          LineFeed();
          break;
        case '\b':
          column_ = std::max(1, column_ - 1);
          break;
        case '\a':
          break;
        default:
          cells_[2 * (80 * (row_ - 1) + column_ - 1)] = static_cast<std::uint8_t>(c);
          cells_[2 * (80 * (row_ - 1) + column_ - 1) + 1] = 0x07;
          if (++column_ > 80) {
            column_ = 1;
            LineFeed();
          }
      }
    }
  }

 private:
  static std::string_view Cut(std::string_view text) {
    return text.substr(0, std::min<std::size_t>(text.size(), 80));
  }
  static std::uint8_t Low8(int value) { return static_cast<std::uint8_t>(value & 0xFF); }
  static std::uint8_t Attr(std::uint8_t fg, std::uint8_t bg) { return Low8(fg | bg * 16); }
  static std::string Run(std::uint8_t n, char ch) {
    return n == 0 ? "" : n > 80 ? std::string(1, ch) : std::string(n, ch);
  }
  static std::int16_t Sum(int a, int b) {
    if (a + b < -32768 || a + b > 32767) throw Overflow{};
    return static_cast<std::int16_t>(a + b);
  }

  template <typename Put>
  void Store(std::uint8_t column, std::uint8_t row, std::size_t count, Put put) {
    const long first = 80L * ((row + 255) % 256) + column - 1;
    for (long i = std::max(0L, -first); i < static_cast<long>(count) && first + i < pc::kCells; ++i)
      put(&cells_[2 * (first + i)], static_cast<std::size_t>(i));
  }

  void LineFeed() {
    if (row_ < 25) {
      ++row_;
      return;
    }
    std::memmove(cells_.data(), cells_.data() + 160, 160 * 24);
    for (int i = 0; i < 80; ++i)
      cells_[2 * (24 * 80 + i)] = 0x20, cells_[2 * (24 * 80 + i) + 1] = 0x07;
  }

  std::array<std::uint8_t, pc::kScreenBytes> cells_;
  int column_ = 1, row_ = 1;
};

std::int16_t CutSpan(std::int16_t y1, std::int16_t y2) {
  return y2 - y1 > 512 ? static_cast<std::int16_t>(y1 + (y2 - y1) % 512) : y2;
}

// One call, made on the toolkit and on the model alike. False when the toolkit stopped.
bool Step(Input& in, CellModel& model) {
  bool modelStopped = false;
  auto both = [&](auto toolkit, auto plain) {
    try {
      plain();
    } catch (const CellModel::Overflow&) {
      modelStopped = true;
    }
    try {
      toolkit();
    } catch (const dos::ProgramExit& exit) {
      if (exit.code != dos::kErrorOverflow || !modelStopped) std::abort();
      return false;
    }
    if (modelStopped) std::abort();  // the model overflowed where the toolkit went on
    return true;
  };
  using namespace screen;
  switch (in.U8() % 13) {
    case 0: {
      auto x1 = in.U8(), y1 = in.U8(), x2 = in.U8(), y2 = in.U8(), fg = in.U8(), bg = in.U8(),
           ch = in.U8();
      return both([&] { PaintArea(x1, y1, x2, y2, fg, bg, ch); },
                  [&] { model.PaintArea(x1, y1, x2, y2, fg, bg, ch); });
    }
    case 1: {
      auto x1 = in.U8(), y1 = in.U8(), x2 = in.U8(), y2 = in.U8(), fg = in.U8(), bg = in.U8();
      return both([&] { ColourArea(x1, y1, x2, y2, fg, bg); },
                  [&] { model.ColourArea(x1, y1, x2, y2, fg, bg); });
    }
    case 2: {
      auto x1 = in.S16(), y1 = in.S16(), x2 = in.S16(), y2 = CutSpan(y1, in.S16());
      auto fg = in.U8(), bg = in.U8();
      auto st = in.S16();
      return both([&] { FramedWindow(x1, y1, x2, y2, fg, bg, st); },
                  [&] { model.FramedWindow(x1, y1, x2, y2, fg, bg, st); });
    }
    case 3: {
      auto x1 = in.S16(), y1 = in.S16(), x2 = in.S16(), y2 = CutSpan(y1, in.S16());
      auto fg = in.U8(), bg = in.U8();
      auto st = in.S16();
      return both([&] { DrawFrame(x1, y1, x2, y2, fg, bg, st); },
                  [&] { model.DrawFrame(x1, y1, x2, y2, fg, bg, st); });
    }
    case 4: {
      auto x1 = in.S16(), y1 = in.S16(), x2 = in.S16(), y2 = CutSpan(y1, in.S16());
      auto fg = in.U8(), bg = in.U8();
      return both([&] { ClearArea(x1, y1, x2, y2, fg, bg); },
                  [&] { model.ClearArea(x1, y1, x2, y2, fg, bg); });
    }
    case 5: {
      auto c = in.U8(), r = in.U8(), fg = in.U8(), bg = in.U8();
      auto t = in.Text();
      return both([&] { WriteAt(c, r, fg, bg, t); }, [&] { model.WriteAt(c, r, fg, bg, t); });
    }
    case 6: {
      auto r = in.U8(), fg = in.U8(), bg = in.U8();
      auto t = in.Text();
      return both([&] { WriteCentred(r, fg, bg, t); }, [&] { model.WriteCentred(r, fg, bg, t); });
    }
    case 7: {
      auto c = in.U8(), r = in.U8(), a = in.U8();
      auto t = in.Text();
      return both([&] { PutText(c, r, a, t); }, [&] { model.PutText(c, r, a, t); });
    }
    case 8: {
      auto c = in.U8(), r = in.U8();
      auto t = in.Text();
      return both([&] { PutChars(c, r, t); }, [&] { model.PutChars(c, r, t); });
    }
    case 9: {
      auto c = in.U8(), r = in.U8(), a = in.U8();
      auto n = in.U16();
      return both([&] { PutAttrs(c, r, a, n); }, [&] { model.PutAttrs(c, r, a, n); });
    }
    case 10: {
      auto c = in.U8(), r = in.U8();
      return both([&] { PlaceCursor(c, r); }, [&] { model.PlaceCursor(c, r); });
    }
    case 11: {
      auto t = in.Text();
      return both([&] { ConsoleWrite(t); }, [&] { model.ConsoleWrite(t); });
    }
    default: {
      auto t = in.Text();
      return both([&] { ConsoleWriteLine(t); }, [&] { model.ConsoleWrite(t + "\r\n"); });
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  pc::ResetVideo();
  dos::ClearBreak();
  screen::ConsoleStartup();
  screen::ToolkitStartup();
  Input in(data, size);
  CellModel model;
  const std::uint8_t* cells = pc::TextMemory(pc::kColourSegment);
  for (bool going = true; going && !in.Done();) {
    going = Step(in, model);
    if (std::memcmp(cells, model.Cells(), pc::kScreenBytes) != 0) std::abort();  // a wrong cell
    const pc::CursorPosition at = pc::GetCursor();
    if (at.column != model.Column() || at.row != model.Row()) std::abort();
  }
  const std::uint8_t* mono = pc::TextMemory(pc::kMonoSegment);
  for (int i = 0; i < pc::kScreenBytes; i += 2)
    if (mono[i] != 0x20 || mono[i + 1] != 0x07) std::abort();
  pc::VideoRegisters regs;
  regs.ax = 0x0F00;
  pc::VideoBios(regs);
  if (regs.al() != 3) std::abort();
  return 0;
}
