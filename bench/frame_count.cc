// What the repacker's live display sends in a run: the repacker (argument 1) runs in the
// current directory on an 80 x 25 pseudo-terminal, and its output is counted: frames, bytes,
// and the bytes a full repaint per frame would have sent instead (each frame's screen, read
// back through a terminal emulator and drawn whole). bench/run builds and uses it. Prints one
// line: "frames N bytes B full F seconds S band T", T the time until the title band showed.
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vterm.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "format/cp437.h"
#include "pc/terminal_render.h"
#include "pc/video.h"

namespace {

constexpr std::string_view kFrameStart = "\x1b[?25l";

std::uint32_t FirstCodePoint(std::string_view utf8) {
  const auto b = [&](std::size_t i) { return static_cast<std::uint8_t>(utf8[i]); };
  if (b(0) < 0x80) return b(0);
  if (b(0) < 0xE0) return (b(0) & 0x1F) << 6 | (b(1) & 0x3F);
  return (b(0) & 0x0F) << 12 | (b(1) & 0x3F) << 6 | (b(2) & 0x3F);
}

// The PC cells a terminal shows: glyphs back to code page 437, ANSI colours back to PC ones.
pc::ScreenImage ReadBack(VTermScreen* screen, const std::map<std::uint32_t, std::uint8_t>& codes) {
  static const int kPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};  // ANSI colour -> PC colour
  pc::ScreenImage image;
  for (int i = 0; i < pc::kCells; ++i) {
    VTermScreenCell cell;
    vterm_screen_get_cell(screen, VTermPos{i / pc::kColumns, i % pc::kColumns}, &cell);
    const auto code = codes.find(cell.chars[0] == 0 ? ' ' : cell.chars[0]);
    const int fg = VTERM_COLOR_IS_INDEXED(&cell.fg) ? cell.fg.indexed.idx : 7;
    const int bg = VTERM_COLOR_IS_INDEXED(&cell.bg) ? cell.bg.indexed.idx : 0;
    image[2 * i] = code != codes.end() ? code->second : '?';
    image[2 * i + 1] = static_cast<std::uint8_t>(kPc[fg & 7] | (fg & 8) | kPc[bg & 7] << 4 |
                                                 (cell.attrs.blink ? 0x80 : 0));
  }
  return image;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: bench_frame_count REPACKER\n");
    return 2;
  }
  winsize size{};
  size.ws_col = pc::kColumns;
  size.ws_row = pc::kRows;
  int master = -1;
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = forkpty(&master, nullptr, nullptr, &size);
  if (child < 0) return 1;
  if (child == 0) {
    setenv("TERM", "screen", 1);
    setenv("LC_ALL", "C.UTF-8", 1);
    unsetenv("COLORTERM");
    execl(argv[1], argv[1], static_cast<char*>(nullptr));
    _exit(127);
  }
  std::string out;
  char buffer[65536];
  double band = -1;
  for (;;) {
    const ssize_t got = read(master, buffer, sizeof buffer);
    if (got > 0) out.append(buffer, static_cast<std::size_t>(got));
    else if (got < 0 && errno == EINTR) continue;
    else break;  // EIO: the program has ended and closed its side
    if (band < 0 && out.find("KAVLEN II") != std::string::npos)
      band = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  int status = 0;
  waitpid(child, &status, 0);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "the repacker failed (status %d)\n", status);
    return 1;
  }

  std::map<std::uint32_t, std::uint8_t> codes;
  for (int code = 255; code >= 0; --code)
    codes[FirstCodePoint(format::Cp437ToUtf8(static_cast<std::uint8_t>(code)))] =
        static_cast<std::uint8_t>(code == 0 ? ' ' : code);
  VTerm* vt = vterm_new(pc::kRows, pc::kColumns);
  vterm_set_utf8(vt, 1);
  VTermScreen* screen = vterm_obtain_screen(vt);
  vterm_screen_reset(screen, 1);
  long frames = 0;
  unsigned long long full = 0;
  for (std::size_t at = out.find(kFrameStart); at != std::string::npos;) {
    const std::size_t next = out.find(kFrameStart, at + 1);
    const std::string_view frame = std::string_view(out).substr(at, next - at);
    vterm_input_write(vt, frame.data(), frame.size());
    VTermPos cursor;
    vterm_state_get_cursorpos(vterm_obtain_state(vt), &cursor);
    const pc::CursorPosition shown{static_cast<std::uint8_t>(cursor.col + 1),
                                         static_cast<std::uint8_t>(cursor.row + 1)};
    full += pc::RenderFrame(nullptr, ReadBack(screen, codes), shown, pc::Palette::kAnsi).size();
    ++frames;
    at = next;
  }
  vterm_free(vt);
  std::printf("frames %ld bytes %zu full %llu seconds %.3f band %.3f\n", frames, out.size(), full,
              seconds, band);
  return 0;
}
