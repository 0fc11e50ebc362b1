#include "pc/video.h"

#include <utility>

namespace pc {
namespace {

ScreenImage Blank() {
  ScreenImage image;
  for (int i = 0; i < kScreenBytes; i += 2) {
    image[i] = 0x20;
    image[i + 1] = 0x07;
  }
  return image;
}

// Changed only under ScreenMutex(), which the display's thread holds while it copies the
// cells, the mode and the cursor; the program's thread, the only one that changes them, reads
// them without it. The status script is the program's thread's alone.
struct VideoState {
  ScreenImage colour = Blank();
  ScreenImage mono = Blank();
  std::uint8_t mode = 3;
  Adapter adapter = Adapter::kVga;
  CursorPosition cursor;
  std::vector<std::uint8_t> statusScript;
  std::size_t statusReads = 0;
};

VideoState& State() {
  static VideoState state;
  return state;
}

std::mutex& ScreenMutex() {
  static std::mutex mutex;
  return mutex;
}

// The PC's 40-column text modes; the cells keep their 80-column layout here.
std::uint8_t ModeColumns(std::uint8_t mode) { return mode <= 1 ? 40 : kColumns; }

}  // namespace

std::uint8_t* TextMemory(std::uint16_t segment) {
  if (segment == kColourSegment) return State().colour.data();
  if (segment == kMonoSegment) return State().mono.data();
  return nullptr;
}

std::uint8_t* ActiveTextMemory() {
  return TextMemory(State().mode == 7 ? kMonoSegment : kColourSegment);
}

void VideoBios(VideoRegisters& regs) {
  VideoState& s = State();
  const bool vga = s.adapter == Adapter::kVga;
  const bool ega = vga || s.adapter == Adapter::kEga;
  switch (regs.ah()) {
    case 0x00:
      SetVideoMode(regs.al());
      break;
    case 0x02:
      SetCursor({static_cast<std::uint8_t>((regs.dx & 0xFF) + 1),
                 static_cast<std::uint8_t>((regs.dx >> 8) + 1)});
      break;
    case 0x03:
      regs.dx = static_cast<std::uint16_t>((s.cursor.row - 1) << 8 | (s.cursor.column - 1));
      break;
    case 0x0F:
      regs.ax = static_cast<std::uint16_t>(ModeColumns(s.mode) << 8 | s.mode);
      break;
    case 0x1C:  // save/restore video state: VGA only
      if (vga && regs.al() == 0x00) regs.ax = (regs.ax & 0xFF00) | 0x1C;
      break;
    case 0x12:
      if ((regs.bx & 0xFF) == 0x32 && vga) regs.ax = (regs.ax & 0xFF00) | 0x12;  // MCGA and VGA
      if ((regs.bx & 0xFF) == 0x10 && ega) regs.cx = 0x0009;  // EGA information: switches, memory
      break;
    default:
      break;
  }
}

std::uint8_t ReadDisplayStatus() {
  VideoState& s = State();
  const std::size_t read = s.statusReads++;
  // Unscripted, always in retrace: a wait never blocks.
  return read < s.statusScript.size() ? s.statusScript[read] : 0x09;
}

std::unique_lock<std::mutex> LockScreen() { return std::unique_lock<std::mutex>(ScreenMutex()); }

CursorPosition GetCursor() { return State().cursor; }
void SetCursor(CursorPosition position) {
  auto lock = LockScreen();
  State().cursor = position;
}

void SetAdapter(Adapter adapter) { State().adapter = adapter; }

void SetVideoMode(std::uint8_t mode) {
  auto lock = LockScreen();
  VideoState& s = State();
  s.mode = mode;
  if (mode == 7)
    s.mono = Blank();
  else
    s.colour = Blank();
  s.cursor = {};
}

void ResetVideo() {
  auto lock = LockScreen();
  State() = VideoState{};
}

void ScriptDisplayStatus(std::vector<std::uint8_t> reads) {
  State().statusScript = std::move(reads);
  State().statusReads = 0;
}

int DisplayStatusReads() { return static_cast<int>(State().statusReads); }

}  // namespace pc
