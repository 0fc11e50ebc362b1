// What the repacker's live display sends in a run: the repacker (argument 1) runs in the
// current directory on an 80 x 25 pseudo-terminal, and its output is counted: frames, bytes,
// and the bytes a full repaint per frame would have sent instead (each frame's screen, read
// back through a terminal emulator and drawn whole). bench/run builds and uses it. Prints one
// line: "frames N bytes B full F seconds S band T", T the time until the title band showed.
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "format/cp437.h"
#include "pc/terminal_render.h"
#include "pc/video.h"
#include "tests/support/vterm_screen.h"

namespace {

constexpr std::string_view kFrameStart = "\x1b[?25l";

// The PC cells a terminal shows: glyphs back to code page 437, ANSI colours back to PC ones.
pc::ScreenImage ReadBack(const testing_support::Terminal& terminal,
                         const std::map<std::uint32_t, std::uint8_t>& codes) {
  static const int kPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};  // ANSI colour -> PC colour
  pc::ScreenImage image;
  for (int i = 0; i < pc::kCells; ++i) {
    const VTermScreenCell cell = terminal.Cell(i);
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
    if (got > 0)
      out.append(buffer, static_cast<std::size_t>(got));
    else if (got < 0 && errno == EINTR)
      continue;
    else
      break;  // EIO: the program has ended and closed its side
    if (band < 0 && out.find("KAVLEN II") != std::string::npos)
      band = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  int status = 0;
  waitpid(child, &status, 0);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "the repacker failed (status %d)\n", status);
    return 1;
  }

  std::map<std::uint32_t, std::uint8_t> codes;
  for (int code = 255; code >= 0; --code)
    codes[testing_support::FirstCodePoint(format::Cp437ToUtf8(static_cast<std::uint8_t>(code)))] =
        static_cast<std::uint8_t>(code == 0 ? ' ' : code);
  testing_support::Terminal terminal;
  long frames = 0;
  unsigned long long full = 0;
  for (std::size_t at = out.find(kFrameStart); at != std::string::npos;) {
    const std::size_t next = out.find(kFrameStart, at + 1);
    const std::string_view frame = std::string_view(out).substr(at, next - at);
    terminal.Feed(frame);
    full +=
        pc::RenderFrame(nullptr, ReadBack(terminal, codes), terminal.Cursor(), pc::Palette::kAnsi)
            .size();
    ++frames;
    at = next;
  }
  std::printf("frames %ld bytes %zu full %llu seconds %.3f band %.3f\n", frames, out.size(), full,
              seconds, band);
  return 0;
}
