#include "pc/terminal_render.h"

#include <algorithm>
#include <cstdio>
#include <span>

#include "format/cp437.h"
#include "pc/colours.h"

namespace pc {
namespace {

void AppendRgb(std::string& out, const char* lead, std::uint32_t rgb) {
  char buffer[24];
  std::snprintf(buffer, sizeof buffer, ";%s;2;%u;%u;%u", lead, (rgb >> 16) & 0xFF,
                (rgb >> 8) & 0xFF, rgb & 0xFF);
  out += buffer;
}

void AppendMove(std::string& out, int row, int column) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "\x1b[%d;%dH", row, column);
  out += buffer;
}

// A screen row's row on the terminal, kept within the view.
int InView(int row, View view) { return std::clamp(row - view.top, 1, view.rows); }

bool IsBlank(std::uint8_t c) { return c == 0x00 || c == 0x20; }

// The box-drawing codes B3h to DAh as the terminal's line-drawing set draws them (double and
// mixed lines as single ones), and as plain ASCII for a text: "|" for vertical lines, "-" and
// "=" for single and double horizontal ones, "+" for corners, tees and crossings.
constexpr char kLineSet[] = "xuuukkuxkjjjkmvwtqnttmlvwtqnvvwwmmllnnjl";
constexpr char kLineText[] = "|++++++|+++++++++-++++++++=+++++++++++++";
static_assert(sizeof kLineSet - 1 == 0xDA - 0xB3 + 1 &&
              sizeof kLineText - 1 == sizeof kLineSet - 1);

bool IsLine(std::uint8_t c) { return c >= 0xB3 && c <= 0xDA; }

// A glyph in ASCII: the character itself, a blank for 00h, "?" for any other code outside ASCII
// (the glyphs of 01h to 1Fh and 7Fh as well).
char AsciiGlyph(std::uint8_t c) {
  if (c == 0x00) return ' ';
  return c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?';
}

// Appends the glyph of `c`, switching the terminal between its ASCII and line-drawing sets as
// needed; `lineSet` says which one is in use.
void AppendGlyph(std::string& out, std::uint8_t c, Glyphs glyphs, bool& lineSet) {
  if (glyphs == Glyphs::kUtf8) {
    out += format::Cp437ToUtf8(c);
    return;
  }
  if (IsLine(c) != lineSet) {
    lineSet = !lineSet;
    out += lineSet ? "\x1b(0" : "\x1b(B";
  }
  out += lineSet ? kLineSet[c - 0xB3] : AsciiGlyph(c);
}

void Append(PictureBuffer& out, std::string_view bytes) {
  const std::size_t room = sizeof out.bytes - out.size;
  const std::size_t taken = bytes.size() < room ? bytes.size() : room;
  for (std::size_t i = 0; i < taken; ++i) out.bytes[out.size + i] = bytes[i];
  out.size += taken;
}

void AppendText(PictureBuffer& out, std::uint8_t c, Glyphs glyphs) {
  if (glyphs == Glyphs::kUtf8) {
    Append(out, format::Cp437ToUtf8(c));
  } else {
    const char ascii = IsLine(c) ? kLineText[c - 0xB3] : AsciiGlyph(c);
    Append(out, std::string_view(&ascii, 1));
  }
}

}  // namespace

std::string AttributeSgr(std::uint8_t attribute, Palette palette) {
  const int fg = attribute & 0x0F;
  const int bg = (attribute >> 4) & 0x07;
  std::string sgr = "\x1b[0";
  if (palette == Palette::kTrueColour) {
    AppendRgb(sgr, "38", kPcPalette[fg]);
    AppendRgb(sgr, "48", kPcPalette[bg]);
  } else {
    sgr += ';';
    sgr += std::to_string((fg < 8 ? 30 : 90) + SwapRedAndBlue(fg & 7));
    sgr += ';';
    sgr += std::to_string(40 + SwapRedAndBlue(bg));
  }
  if (attribute & 0x80) sgr += ";5";
  return sgr + "m";
}

View ViewFollowing(CursorPosition cursor, int terminalRows) {
  View view;
  view.rows = terminalRows < 1 ? 1 : terminalRows < kRows ? terminalRows : kRows;
  if (cursor.row > view.rows) view.top = cursor.row - view.rows;
  if (view.top > kRows - view.rows) view.top = kRows - view.rows;
  return view;
}

std::string RenderScrollAway(int terminalRows) {
  return "\x1b[0m" +
         std::string(static_cast<std::size_t>(terminalRows < 1 ? 1 : terminalRows), '\n');
}

std::string RenderFrame(const ScreenImage* before, const ScreenImage& after, CursorPosition cursor,
                        Palette palette, Glyphs glyphs, View view) {
  std::string out = "\x1b[?25l";  // no cursor flicker while cells are drawn
  if (before == nullptr) out += "\x1b[0m\x1b[H\x1b[2J";
  // A frame cut short (a stop in the middle) may have left the line-drawing set on.
  if (before == nullptr && glyphs == Glyphs::kAscii) out += "\x1b(B";
  bool lineSet = false;
  int lastAttribute = -1;
  int nextIndex = -1;  // the cell the terminal's cursor stands on after the last one drawn
  for (int i = view.top * kColumns; i < (view.top + view.rows) * kColumns; ++i) {
    const std::uint8_t ch = after[2 * i];
    const std::uint8_t attribute = after[2 * i + 1];
    if (before != nullptr && (*before)[2 * i] == ch && (*before)[2 * i + 1] == attribute) continue;
    // After column 80 the terminal waits to wrap; always place the cursor on a new row.
    if (i != nextIndex || i % kColumns == 0)
      AppendMove(out, i / kColumns - view.top + 1, i % kColumns + 1);
    if (attribute != lastAttribute) {
      out += AttributeSgr(attribute, palette);
      lastAttribute = attribute;
    }
    AppendGlyph(out, ch, glyphs, lineSet);
    nextIndex = i + 1;
  }
  if (lineSet) out += "\x1b(B";
  out += "\x1b[0m";
  AppendMove(out, InView(cursor.row, view), cursor.column);
  out += "\x1b[?25h";
  return out;
}

std::string RenderScrollOff(const ScreenImage& shown, View shownView,
                            std::span<const RowCells> gone, std::uint64_t scrolled,
                            const ScreenImage& after, View view, int terminalRows, Palette palette,
                            Glyphs glyphs, ScreenImage& before) {
  constexpr std::size_t kRowBytes = 2 * kColumns;
  // Rows counted from the top row of the screen as it was shown: row r of `after` is row
  // `scrolled` + r, and the terminal's top row now shows row shownView.top.
  const long long leaving = static_cast<long long>(scrolled) + view.top - shownView.top;
  if (leaving <= 0 || view.rows != shownView.rows) return {};
  const int rows = view.rows;
  std::string out = "\x1b[?25l";
  long long pushed = 0;
  for (long long i = 0; i < leaving; ++i) {
    const long long row = shownView.top + i;
    const std::uint8_t* cells = nullptr;
    if (row >= static_cast<long long>(scrolled)) {
      cells = &after[static_cast<std::size_t>(row - static_cast<long long>(scrolled)) * kRowBytes];
    } else if (static_cast<long long>(scrolled) - row <= static_cast<long long>(gone.size())) {
      cells = gone[gone.size() - static_cast<std::size_t>(static_cast<long long>(scrolled) - row)]
                  .data();
    } else if (i < rows) {
      cells = &shown[static_cast<std::size_t>(row) * kRowBytes];  // as the terminal shows it
    } else {
      continue;  // neither kept nor ever shown
    }
    // Until a row is left out, the terminal's top row shows the row of `shown` that leaves now.
    const bool onTop =
        pushed == i && pushed < rows &&
        std::equal(cells, cells + kRowBytes, &shown[static_cast<std::size_t>(row) * kRowBytes]);
    if (!onTop) {
      bool lineSet = false;
      int lastAttribute = -1;
      AppendMove(out, 1, 1);
      for (std::size_t c = 0; c < kRowBytes; c += 2) {
        if (cells[c + 1] != lastAttribute) {
          out += AttributeSgr(cells[c + 1], palette);
          lastAttribute = cells[c + 1];
        }
        AppendGlyph(out, cells[c], glyphs, lineSet);
      }
      if (lineSet) out += "\x1b(B";
    }
    // The new bottom row comes blank in the terminal's own colours.
    out += "\x1b[0m";
    AppendMove(out, terminalRows, 1);
    out += '\n';
    ++pushed;
  }
  // Each row of the terminal shows what stood `pushed` rows below it, or something unknown.
  before = after;
  for (int j = 0; j < rows; ++j) {
    std::uint8_t* target = &before[static_cast<std::size_t>(view.top + j) * kRowBytes];
    if (j + pushed < rows) {
      const std::uint8_t* source =
          &shown[static_cast<std::size_t>(shownView.top + j + pushed) * kRowBytes];
      std::copy(source, source + kRowBytes, target);
    } else {
      for (std::size_t c = 0; c < kRowBytes; ++c) target[c] = static_cast<std::uint8_t>(~target[c]);
    }
  }
  return out;
}

int LastShownRow(const ScreenImage& screen) {
  int lastRow = 0;
  for (int i = 0; i < kCells; ++i)
    if (!IsBlank(screen[2 * i])) lastRow = i / kColumns + 1;
  return lastRow;
}

std::string RenderEnd(const ScreenImage& screen, CursorPosition cursor, View view) {
  std::string out = "\x1b[0m";
  const int lastRow = std::min(LastShownRow(screen), view.top + view.rows);
  if (cursor.row <= lastRow) {
    // A line end from the last drawn row's start: on the terminal's last row it scrolls the
    // terminal, so the row after it exists on a terminal of any height.
    AppendMove(out, InView(lastRow, view), 1);
    out += "\r\n";
  } else {
    AppendMove(out, InView(cursor.row, view), cursor.column);
  }
  return out + "\x1b[?25h";
}

void PictureInto(const ScreenImage& screen, Glyphs glyphs, int width, std::string_view lineEnd,
                 PictureBuffer& out) {
  out.size = 0;
  const int lastRow = LastShownRow(screen);
  for (int row = 0; row < lastRow; ++row) {
    int end = width < kColumns ? width : kColumns;
    while (end > 0 && IsBlank(screen[2 * (row * kColumns + end - 1)])) --end;
    for (int column = 0; column < end; ++column)
      AppendText(out, screen[2 * (row * kColumns + column)], glyphs);
    Append(out, lineEnd);
  }
}

std::string PictureText(const ScreenImage& screen, Glyphs glyphs, int width) {
  PictureBuffer picture;
  PictureInto(screen, glyphs, width, "\n", picture);
  return std::string(picture.bytes, picture.size);
}

}  // namespace pc
