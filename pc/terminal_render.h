// 80 x 25 cells -> bytes for a colour terminal: a pure function, apart from any terminal.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "pc/video.h"

namespace pc {

enum class Palette {
  kAnsi,       // SGR 30-37, 90-97 and 40-47
  kTrueColour  // the PC's exact colours as 24-bit SGR
};

// How glyphs outside ASCII reach a terminal or a text, by the locale's character set.
enum class Glyphs {
  kUtf8,  // every code page 437 glyph as UTF-8
  kAscii  // frame lines from the terminal's line-drawing set (ESC ( 0), double ones drawn
          // single, in frames; "+ - = |" in the picture; any other glyph outside ASCII as "?"
};

// The SGR sequence for a PC attribute: foreground bits 0-3, background bits 4-6, blink bit 7.
std::string AttributeSgr(std::uint8_t attribute, Palette palette);

// The screen's rows that a terminal shows: `rows` of them from row `top` + 1, on the terminal's
// rows 1 to `rows`. A terminal of 25 rows or more shows them all.
struct View {
  int top = 0;
  int rows = kRows;
  bool operator==(const View&) const = default;
};

// The view of a terminal of `terminalRows` rows: the top rows while the cursor is among them,
// else the rows that end with the cursor's, so that the line being written is always in sight.
View ViewFollowing(CursorPosition cursor, int terminalRows);

// The bytes that turn a terminal showing `before` (nullptr: anything; then the terminal is
// cleared and every cell drawn) into one showing `after` through `view`, ending with the cursor
// shown at `cursor`. Only the cells that differ are sent. Every character goes through the glyph
// table, so no byte of a cell reaches the terminal raw.
std::string RenderFrame(const ScreenImage* before, const ScreenImage& after, CursorPosition cursor,
                        Palette palette, Glyphs glyphs = Glyphs::kUtf8, View view = {});

// One screen row's cells.
using RowCells = std::array<std::uint8_t, 2 * kColumns>;

// The change from a terminal showing `shown` through `shownView` to one showing `after` through
// `view`, where the console scrolled `scrolled` rows off the screen's top meanwhile (the last of
// them, oldest first, in `gone`), as a real scroll of the whole terminal of `terminalRows` rows:
// each row that leaves the terminal's top is drawn on its top row where it is not shown there
// already, then pushed off by a line feed on its bottom row, so that the terminal keeps it in
// its scrollback. Rows scrolled off that `gone` no longer holds, and that the terminal did not
// show, are left out. Sets `before` to what the terminal then shows in `view`'s rows (cells it
// does not know differ from `after`), for RenderFrame to draw the rest. Returns "" and leaves
// `before` alone when nothing moves up, or `view` is not as tall as `shownView`.
std::string RenderScrollOff(const ScreenImage& shown, View shownView,
                            std::span<const RowCells> gone, std::uint64_t scrolled,
                            const ScreenImage& after, View view, int terminalRows, Palette palette,
                            Glyphs glyphs, ScreenImage& before);

// What the terminal is left with at the end, once it shows `screen` through `view`: attributes
// reset and the cursor shown at `cursor`, or at column 1 of the row after the last row in view
// that is not blank when `cursor` is above that row, so that what comes next on the terminal
// comes below the screen.
std::string RenderEnd(const ScreenImage& screen, CursorPosition cursor, View view = {});

// Moves what a terminal of `terminalRows` rows shows, from its top down to its cursor's row,
// into its scrollback: as many line feeds as it has rows, from wherever its cursor stands (the
// feeds first reach the bottom row, then scroll once for each row up to the cursor's). A
// full-screen program without an alternate screen sends this before its first frame, so that
// the lines before it (the command that started it among them) stay within reach.
std::string RenderScrollAway(int terminalRows);

// The last row (from 1) holding a character that is not blank; 0 when every row is blank.
int LastShownRow(const ScreenImage& screen);

// The screen as text: rows 1 to the last row that is not blank, each row's characters through
// the glyph table with trailing blanks removed, cut to `width` characters, each row ended by
// "\n".
std::string PictureText(const ScreenImage& screen, Glyphs glyphs = Glyphs::kUtf8,
                        int width = kColumns);

// The same text, each row ended by `lineEnd` (at most 2 bytes), in a buffer of its own: no
// allocation, so that a signal handler may write the picture.
struct PictureBuffer {
  char bytes[kRows * (3 * kColumns + 2)];  // every glyph takes at most 3 bytes
  std::size_t size = 0;
};
void PictureInto(const ScreenImage& screen, Glyphs glyphs, int width, std::string_view lineEnd,
                 PictureBuffer& out);

}  // namespace pc
