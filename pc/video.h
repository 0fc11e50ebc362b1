// The stand-in for the PC's text video memory and video BIOS: two text memories of 80 x 25
// two-byte cells (character, attribute), the colour one at B800h and the monochrome one at B000h,
// blank (20h on 07h) at start with the cursor at column 1, row 1. The display reads them from a
// thread of its own, so every change is made under LockScreen(); the program's own thread may
// read them without it.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <vector>

namespace pc {

inline constexpr int kColumns = 80;
inline constexpr int kRows = 25;
inline constexpr int kCells = kColumns * kRows;
inline constexpr int kScreenBytes = 2 * kCells;

inline constexpr std::uint16_t kColourSegment = 0xB800;
inline constexpr std::uint16_t kMonoSegment = 0xB000;

using ScreenImage = std::array<std::uint8_t, kScreenBytes>;

// The text memory at `segment` (B800h or B000h); nullptr for any other segment.
std::uint8_t* TextMemory(std::uint16_t segment);

// The memory the current video mode displays: B000h in mode 7, B800h otherwise.
std::uint8_t* ActiveTextMemory();

// Registers of a video BIOS call (interrupt 10h).
struct VideoRegisters {
  std::uint16_t ax = 0, bx = 0, cx = 0, dx = 0;
  std::uint8_t ah() const { return ax >> 8; }
  std::uint8_t al() const { return ax & 0xFF; }
};

// The calls the programs make: get mode (AH=0Fh: the mode in AL, its columns in AH, 40 in modes
// 0 and 1), set mode (AH=00h), set and get the cursor (AH=02h, 03h), and the three adapter
// probes (AX=1C00h, AX=1200h/BL=32h, AH=12h/BL=10h).
void VideoBios(VideoRegisters& regs);

// The display status register (port 3DAh): bit 0 horizontal, bit 3 vertical retrace. Always
// both unless a test scripted the reads.
std::uint8_t ReadDisplayStatus();

// Held while cells, the mode or the cursor change, and while the display copies them.
std::unique_lock<std::mutex> LockScreen();

// The BIOS cursor of page 0, columns and rows counted from 1.
struct CursorPosition {
  std::uint8_t column = 1;
  std::uint8_t row = 1;
};
CursorPosition GetCursor();
void SetCursor(CursorPosition position);

// For tests: the adapter the BIOS answers for, and a fresh start.
enum class Adapter { kVga, kEga, kCga };
void SetAdapter(Adapter adapter);
void SetVideoMode(std::uint8_t mode);  // as interrupt 10h AH=00h: modes 3 and 7 clear their memory
void ResetVideo();                     // blank memories, mode 3, VGA, cursor at 1, 1
// The values the next status reads return, in order (then 09h again), and how many reads were made.
void ScriptDisplayStatus(std::vector<std::uint8_t> reads);
int DisplayStatusReads();

}  // namespace pc
