// A terminal emulator (libvterm), of 80 x 25 cells unless told otherwise, to read back what the
// screen's bytes show: used by the tests of the terminal renderer and the display thread, and by
// the frame-count benchmark.
#pragma once

#include <vterm.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "pc/video.h"

namespace testing_support {

// An 80 x 25 terminal (or `columns` x `rows`) fed with bytes; UTF-8 unless told it is not.
class Terminal {
 public:
  explicit Terminal(bool utf8 = true, int rows = pc::kRows, int columns = pc::kColumns)
      : vt_(vterm_new(rows, columns), vterm_free), columns_(columns) {
    vterm_set_utf8(vt_.get(), utf8 ? 1 : 0);
    screen_ = vterm_obtain_screen(vt_.get());
    vterm_screen_reset(screen_, 1);
  }
  void Feed(std::string_view bytes) { vterm_input_write(vt_.get(), bytes.data(), bytes.size()); }

  // The cell at `index`, row by row from the top left.
  VTermScreenCell Cell(int index) const {
    VTermScreenCell cell;
    vterm_screen_get_cell(screen_, VTermPos{index / columns_, index % columns_}, &cell);
    return cell;
  }
  std::uint32_t Char(int index) const { return Cell(index).chars[0]; }
  pc::CursorPosition Cursor() const {
    VTermPos pos;
    vterm_state_get_cursorpos(vterm_obtain_state(vt_.get()), &pos);
    return {static_cast<std::uint8_t>(pos.col + 1), static_cast<std::uint8_t>(pos.row + 1)};
  }

 private:
  std::unique_ptr<VTerm, void (*)(VTerm*)> vt_;
  int columns_;
  VTermScreen* screen_;
};

// The first character of a UTF-8 sequence of up to three bytes (all that code page 437 needs).
inline std::uint32_t FirstCodePoint(std::string_view utf8) {
  const auto b = [&](std::size_t i) { return static_cast<std::uint8_t>(utf8[i]); };
  if (b(0) < 0x80) return b(0);
  if (b(0) < 0xE0) return (b(0) & 0x1F) << 6 | (b(1) & 0x3F);
  return (b(0) & 0x0F) << 12 | (b(1) & 0x3F) << 6 | (b(2) & 0x3F);
}

}  // namespace testing_support
