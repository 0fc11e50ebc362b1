/*
 * Turns a stream of terminal bytes into a grid of characters with colour attributes, a cursor and
 * a count of bells. Play looks at the first byte left and hands the view to the step for it, which
 * takes its own bytes off the front. The cursor and the attribute carry over from one call to the
 * next, but a half-read escape sequence does not, so a sequence must lie whole within one call.
 */
#include "pc/console_cells.h"

#include <algorithm>
#include <utility>

#include "format/cp437.h"
#include "pc/colours.h"

namespace pc {
namespace {

std::uint16_t FromAnsi(int ansi) { return static_cast<std::uint16_t>(SwapRedAndBlue(ansi)); }

// The PC colour nearest to a 24-bit one (the renderer sends the palette's own).
std::uint16_t FromRgb(int red, int green, int blue) {
  int best = 0;
  long bestDistance = -1;
  for (int c = 0; c < 16; ++c) {
    const long dr = red - static_cast<long>(kPcPalette[c] >> 16 & 0xFF);
    const long dg = green - static_cast<long>(kPcPalette[c] >> 8 & 0xFF);
    const long db = blue - static_cast<long>(kPcPalette[c] & 0xFF);
    const long distance = dr * dr + dg * dg + db * db;
    if (bestDistance < 0 || distance < bestDistance) {
      best = c;
      bestDistance = distance;
    }
  }
  return static_cast<std::uint16_t>(best);
}

}  // namespace

ConsoleCells::ConsoleCells(int columns, int rows)
    : columns_(columns), rows_(rows), cells_(static_cast<std::size_t>(columns * rows)) {}

int ConsoleCells::TakeBells() { return std::exchange(bells_, 0); }

void ConsoleCells::Put(char16_t character) {
  if (column_ >= columns_) {  // a character past the last column goes on at the next row
    column_ = 0;
    if (row_ + 1 < rows_) ++row_;
  }
  cells_[row_ * columns_ + column_] = {character, attribute_};
  // May leave the column equal to the width: the wrap waits for the next character, so filling the
  // bottom right cell moves nothing.
  ++column_;
}

void ConsoleCells::Sgr(const std::vector<int>& parameters) {
  if (parameters.empty()) attribute_ = 0x07;
  for (std::size_t i = 0; i < parameters.size(); ++i) {
    const int p = parameters[i];
    if (p == 0) {
      attribute_ = 0x07;
    } else if (p == 5) {
      attribute_ |= 0x80;
    } else if (p >= 30 && p <= 37) {
      // 0xF0 keeps the background and blink bits and drops the old brightness: 31 on 0x07 gives
      // 0x04, and 91 gives 0x0C.
      attribute_ = static_cast<std::uint16_t>((attribute_ & 0xF0) | FromAnsi(p - 30));
    } else if (p >= 90 && p <= 97) {
      attribute_ = static_cast<std::uint16_t>((attribute_ & 0xF0) | FromAnsi(p - 90) | 0x08);
    } else if (p >= 40 && p <= 47) {
      // 0x8F keeps blink and the foreground: 44 on 0x07 gives 0x17.
      attribute_ = static_cast<std::uint16_t>((attribute_ & 0x8F) | FromAnsi(p - 40) << 4);
    } else if ((p == 38 || p == 48) && i + 4 < parameters.size() && parameters[i + 1] == 2) {
      const std::uint16_t colour = FromRgb(parameters[i + 2], parameters[i + 3], parameters[i + 4]);
      // A background has three bits, as bit 7 is blink, so a bright colour loses its brightness
      // there.
      attribute_ = p == 38 ? static_cast<std::uint16_t>((attribute_ & 0xF0) | colour)
                           : static_cast<std::uint16_t>((attribute_ & 0x8F) | (colour & 7) << 4);
      // Steps over the operands, or a 0 or 5 among them would be taken for a reset or blink.
      i += 4;
    }
  }
}

void ConsoleCells::Escape(std::string_view& bytes) {
  bytes.remove_prefix(1);  // ESC
  if (bytes.empty()) return;
  const char kind = bytes[0];
  bytes.remove_prefix(1);
  if (kind == '(') {  // a character set: the text is UTF-8 here
    if (!bytes.empty()) bytes.remove_prefix(1);
    return;
  }
  if (kind != '[') return;
  const bool privateMode = !bytes.empty() && bytes[0] == '?';
  if (privateMode) bytes.remove_prefix(1);
  std::vector<int> parameters;
  // -1 means no digits yet, which tells an empty parameter from none at all: "[;5H" gives 0 and 5,
  // "[m" an empty list.
  int value = -1;
  while (!bytes.empty()) {
    const char c = bytes[0];
    bytes.remove_prefix(1);
    if (c >= '0' && c <= '9') {
      value = (value < 0 ? 0 : value) * 10 + (c - '0');
    } else if (c == ';') {
      parameters.push_back(value < 0 ? 0 : value);
      value = -1;
    } else {
      if (value >= 0 || !parameters.empty()) parameters.push_back(value < 0 ? 0 : value);
      const int first = parameters.empty() ? 0 : parameters[0];
      if (privateMode) {
        if (first == 25 && (c == 'h' || c == 'l')) cursorShown_ = c == 'h';
      } else if (c == 'm') {
        Sgr(parameters);
      } else if (c == 'H') {
        const int row = parameters.size() > 0 && parameters[0] > 0 ? parameters[0] : 1;
        const int column = parameters.size() > 1 && parameters[1] > 0 ? parameters[1] : 1;
        // Positions count from 1 and are held inside the grid: 30;90 on 80 by 25 gives row 24,
        // column 79.
        row_ = std::min(row, rows_) - 1;
        column_ = std::min(column, columns_) - 1;
      } else if (c == 'J' && first == 2) {
        std::fill(cells_.begin(), cells_.end(), ConsoleCell{u' ', attribute_});
      }
      return;
    }
  }
}

void ConsoleCells::Play(std::string_view bytes) {
  while (!bytes.empty()) {
    const char c = bytes[0];
    if (c == '\x1b') {
      Escape(bytes);
    } else if (c == '\r') {
      column_ = 0;
      bytes.remove_prefix(1);
    } else if (c == '\n') {
      // The column stays as it is; only CR returns it to 0.
      if (row_ + 1 < rows_) {
        ++row_;
      } else {  // the bottom row: everything moves up one
        std::move(cells_.begin() + columns_, cells_.end(), cells_.begin());
        std::fill(cells_.end() - columns_, cells_.end(), ConsoleCell{u' ', attribute_});
      }
      bytes.remove_prefix(1);
    } else if (c == '\a') {
      ++bells_;
      bytes.remove_prefix(1);
    } else {
      Put(format::TakeUtf8(bytes));
    }
  }
}

}  // namespace pc
