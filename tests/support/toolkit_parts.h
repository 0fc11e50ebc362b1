// The screen toolkit's own cell writers and its video detection, which the programs reach only
// through screen/toolkit.h: declared here for the toolkit's tests and the screen fuzzer.
#pragma once

#include <cstdint>
#include <string_view>

#include "screen/toolkit.h"

namespace screen {

std::uint8_t MakeAttr(std::uint8_t fg, std::uint8_t bg);
Text CharRun(std::uint8_t n, char ch);

void PutText(std::uint8_t column, std::uint8_t row, std::uint8_t attribute, std::string_view text);
void PutChars(std::uint8_t column, std::uint8_t row, std::string_view text);
void PutAttrs(std::uint8_t column, std::uint8_t row, std::uint8_t attribute, std::uint16_t count);

void ColourArea(std::uint8_t x1, std::uint8_t y1, std::uint8_t x2, std::uint8_t y2, std::uint8_t fg,
                std::uint8_t bg);

// x1 + 1, x2 - x1 + 1 and the like are signed 16-bit sums: leaving the range stops with 215.
void ClearArea(std::int16_t x1, std::int16_t y1, std::int16_t x2, std::int16_t y2, std::uint8_t fg,
               std::uint8_t bg);
void DrawFrame(std::int16_t x1, std::int16_t y1, std::int16_t x2, std::int16_t y2, std::uint8_t fg,
               std::uint8_t bg, std::int16_t style);

void DetectVideo();
bool HasEgaOrBetter();

// The toolkit's state after start-up.
std::uint8_t* ScreenBase();
bool AvoidSnow();

}  // namespace screen
