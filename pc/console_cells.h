// The renderer's bytes played onto a grid of console cells, for a Windows console that does not
// carry virtual terminal sequences out: there the display plays its frames here and has the
// host draw the cells. A pure module, built and tested on every host.
//
// It understands what RenderFrame, RenderEnd and the display send: cursor moves (ESC [ r ; c H,
// ESC [ H), clearing (ESC [ 2 J), SGR (0, 5, 30-37, 90-97, 40-47, 38;2 and 48;2 true colour),
// cursor show and hide (ESC [ ? 25 h / l), the character set selections ESC ( B and ESC ( 0
// (line drawing, ignored), CR, LF and BEL, and UTF-8 text. Anything else is skipped.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "host/terminal.h"

namespace pc {

// The host's console cell: the character as UTF-16 and the console's attribute bits, which
// are the PC's own.
using ConsoleCell = host::terminal::Cell;

class ConsoleCells {
 public:
  ConsoleCells(int columns, int rows);

  void Play(std::string_view bytes);

  int columns() const { return columns_; }
  int rows() const { return rows_; }
  const ConsoleCell& At(int column, int row) const { return cells_[row * columns_ + column]; }
  const ConsoleCell* data() const { return cells_.data(); }  // row by row
  // Where the cursor stands, from 0, and whether it is shown.
  int cursorColumn() const { return column_; }
  int cursorRow() const { return row_; }
  bool cursorShown() const { return cursorShown_; }
  // Bells since the last call.
  int TakeBells();

 private:
  void Sgr(const std::vector<int>& parameters);
  void Put(char16_t character);
  void Escape(std::string_view& bytes);

  int columns_, rows_;
  std::vector<ConsoleCell> cells_;
  int column_ = 0, row_ = 0;
  bool cursorShown_ = true;
  std::uint16_t attribute_ = 0x07;
  int bells_ = 0;
};

}  // namespace pc
