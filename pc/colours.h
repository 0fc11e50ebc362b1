// The PC's sixteen colours, as the renderer sends them and the console cells take them back.
#pragma once

#include <cstdint>

namespace pc {

// The exact palette, as 24-bit RGB (colour 6 is brown, not dark yellow).
inline constexpr std::uint32_t kPcPalette[16] = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};

// PC (and console) colour numbers put blue in bit 0, ANSI ones put red there: swapping bits 0
// and 2 turns either kind into the other.
constexpr int SwapRedAndBlue(int colour) {
  return (colour & 2) | (colour & 1) << 2 | (colour & 4) >> 2;
}

}  // namespace pc
