// A terminal emulator (libvterm), of 80 x 25 cells unless told otherwise, to read back what the
// screen's bytes show: used by the tests of the terminal renderer and the display thread, and by
// the frame-count benchmark.
#pragma once

#include <vterm.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "pc/video.h"

namespace testing_support {

// An 80 x 25 terminal (or `columns` x `rows`) fed with bytes; UTF-8 unless told it is not.
class Terminal {
 public:
  explicit Terminal(bool utf8 = true, int rows = pc::kRows, int columns = pc::kColumns)
      : vt_(vterm_new(rows, columns), vterm_free), columns_(columns) {
    vterm_set_utf8(vt_.get(), utf8 ? 1 : 0);
    screen_ = vterm_obtain_screen(vt_.get());
    vterm_screen_set_callbacks(screen_, &kCallbacks, this);
    vterm_screen_reset(screen_, 1);
  }
  Terminal(const Terminal&) = delete;  // the emulator calls back to this object
  Terminal& operator=(const Terminal&) = delete;
  void Feed(std::string_view bytes) { vterm_input_write(vt_.get(), bytes.data(), bytes.size()); }

  // The cell at `index`, row by row from the top left.
  VTermScreenCell Cell(int index) const {
    VTermScreenCell cell;
    vterm_screen_get_cell(screen_, VTermPos{index / columns_, index % columns_}, &cell);
    return cell;
  }
  std::uint32_t Char(int index) const { return Cell(index).chars[0]; }
  // The rows the terminal scrolled off its top into its scrollback, oldest first: each row's
  // first characters, blanks as ' '.
  const std::vector<std::u32string>& Scrollback() const { return scrollback_; }
  pc::CursorPosition Cursor() const {
    VTermPos pos;
    vterm_state_get_cursorpos(vterm_obtain_state(vt_.get()), &pos);
    return {static_cast<std::uint8_t>(pos.col + 1), static_cast<std::uint8_t>(pos.row + 1)};
  }

 private:
  static int PushLine(int columns, const VTermScreenCell* cells, void* user) {
    std::u32string row;
    for (int i = 0; i < columns; ++i)
      row.push_back(cells[i].chars[0] == 0 ? U' ' : cells[i].chars[0]);
    static_cast<Terminal*>(user)->scrollback_.push_back(std::move(row));
    return 1;
  }
  static constexpr VTermScreenCallbacks kCallbacks = [] {
    VTermScreenCallbacks callbacks{};
    callbacks.sb_pushline = PushLine;
    return callbacks;
  }();

  std::unique_ptr<VTerm, void (*)(VTerm*)> vt_;
  int columns_;
  VTermScreen* screen_;
  std::vector<std::u32string> scrollback_;
};

// The first character of a UTF-8 sequence of up to three bytes (all that code page 437 needs).
inline std::uint32_t FirstCodePoint(std::string_view utf8) {
  const auto b = [&](std::size_t i) { return static_cast<std::uint8_t>(utf8[i]); };
  if (b(0) < 0x80) return b(0);
  if (b(0) < 0xE0) return (b(0) & 0x1F) << 6 | (b(1) & 0x3F);
  return (b(0) & 0x0F) << 12 | (b(1) & 0x3F) << 6 | (b(2) & 0x3F);
}

}  // namespace testing_support
