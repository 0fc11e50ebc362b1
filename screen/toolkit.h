// The repacker's screen toolkit: direct writes into the cells of the 80 x 25 text screen.
//
// Cell (column x, row y), both from 1, has the index 80 * ((y - 1) mod 256) + (x - 1); column 0
// is the cell before column 1, the last one of the row above. A write of n cells covers n
// consecutive indices: past column 80 it goes on at column 1 of the next row, nothing is
// clipped at a row's end. Cells outside indices 0 to 1999 are not on the screen: writes to them
// are dropped. The writers never move the console cursor or change the console colour, and
// take at most the first 80 characters of a text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "dos/error_stop.h"

namespace screen {

// Texts are at most 255 characters; code page 437 bytes.
using Text = std::string;

// What the programs call. The cell writers the toolkit builds them of are declared for its tests
// in tests/support/toolkit_parts.h.

// Frame styles for FramedWindow: 0 blank, 1 single, 2 double, 3 single horizontal
// and double vertical, 4 double horizontal and single vertical; any other number draws its low 8
// bits all round.
inline constexpr std::int16_t kBlankFrame = 0;
inline constexpr std::int16_t kSingleFrame = 1;
inline constexpr std::int16_t kDoubleFrame = 2;
inline constexpr std::int16_t kDoubleSingleFrame = 4;

void PaintArea(std::uint8_t x1, std::uint8_t y1, std::uint8_t x2, std::uint8_t y2, std::uint8_t fg,
               std::uint8_t bg, std::uint8_t ch);
// x1 + 1, x2 - x1 + 1 and the like are signed 16-bit sums: leaving the range stops with 215.
void FramedWindow(std::int16_t x1, std::int16_t y1, std::int16_t x2, std::int16_t y2,
                  std::uint8_t fg, std::uint8_t bg, std::int16_t style);

void WriteAt(std::uint8_t column, std::uint8_t row, std::uint8_t fg, std::uint8_t bg,
             std::string_view text);
// From column 40 - (length div 2).
void WriteCentred(std::uint8_t row, std::uint8_t fg, std::uint8_t bg, std::string_view text);

// Moves the console cursor; a position outside the screen leaves it where it is.
void PlaceCursor(std::uint8_t column, std::uint8_t row);

// Finds the screen memory and whether stores wait for the retrace. Once, after the console's
// start-up and before any other call of this toolkit.
void ToolkitStartup();

}  // namespace screen
