/*
 * Turns a screen of character and attribute byte pairs into escape sequences with UTF-8 text, or
 * into plain text. RenderFrame sends only the cells that differ from the image before, or clears
 * and draws all when that is null. Nothing is remembered between calls, so the caller must pass as
 * `before` what the terminal really shows.
 */
#include "platform/terminal_render.h"

#include <cstdio>

#include "platform/cp437.h"

namespace platform {
namespace {

// PC colour numbers put blue in bit 0, ANSI ones put red there.
int AnsiColour(int pc) { return (pc & 2) | (pc & 1) << 2 | (pc & 4) >> 2; }

// Indexed by the PC colour number itself, without AnsiColour.
constexpr std::uint32_t kPcPalette[16] = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};

void AppendRgb(std::string& out, const char* lead, std::uint32_t rgb) {
  char buffer[24];
  std::snprintf(buffer, sizeof buffer, ";%s;2;%u;%u;%u", lead, (rgb >> 16) & 0xFF,
                (rgb >> 8) & 0xFF, rgb & 0xFF);
  out += buffer;
}

void AppendMove(std::string& out, int row, int column) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "\x1b[%d;%dH", row, column);
  out += buffer;
}

bool IsBlank(std::uint8_t c) { return c == 0x00 || c == 0x20; }

}  // namespace

std::string AttributeSgr(std::uint8_t attribute, Palette palette) {
  // Attribute 0x1E has foreground 14 and background 1; with 16 colours that gives 93 and 44. The
  // leading 0 in the sequence clears a blink left by the attribute before.
  const int fg = attribute & 0x0F;
  const int bg = (attribute >> 4) & 0x07;
  std::string sgr = "\x1b[0";
  if (palette == Palette::kTrueColour) {
    AppendRgb(sgr, "38", kPcPalette[fg]);
    AppendRgb(sgr, "48", kPcPalette[bg]);
  } else {
    sgr += ";" + std::to_string((fg < 8 ? 30 : 90) + AnsiColour(fg & 7));
    sgr += ";" + std::to_string(40 + AnsiColour(bg));
  }
  if (attribute & 0x80) sgr += ";5";
  return sgr + "m";
}

std::string RenderFrame(const ScreenImage* before, const ScreenImage& after, CursorPosition cursor,
                        Palette palette) {
  std::string out = "\x1b[?25l";  // no cursor flicker while cells are drawn
  if (before == nullptr) out += "\x1b[0m\x1b[H\x1b[2J";
  // No attribute byte equals -1, so the first cell drawn sets its colours.
  int lastAttribute = -1;
  int nextIndex = -1;  // the cell the terminal's cursor stands on after the last one drawn
  for (int i = 0; i < kCells; ++i) {
    const std::uint8_t ch = after[2 * i];
    const std::uint8_t attribute = after[2 * i + 1];
    if (before != nullptr && (*before)[2 * i] == ch && (*before)[2 * i + 1] == attribute) continue;
    // After column 80 the terminal waits to wrap; always place the cursor on a new row.
    if (i != nextIndex || i % kColumns == 0) AppendMove(out, i / kColumns + 1, i % kColumns + 1);
    if (attribute != lastAttribute) {
      out += AttributeSgr(attribute, palette);
      lastAttribute = attribute;
    }
    out += Cp437ToUtf8(ch);
    // Changed cells 5 and 6 share one move; 5 and then 7 need a second.
    nextIndex = i + 1;
  }
  out += "\x1b[0m";
  // The cursor position already counts from 1, unlike the cell index above.
  AppendMove(out, cursor.row, cursor.column);
  out += "\x1b[?25h";
  return out;
}

std::string RenderEnd(CursorPosition cursor) {
  std::string out = "\x1b[0m";
  AppendMove(out, cursor.row, cursor.column);
  return out + "\x1b[?25h";
}

std::string PictureText(const ScreenImage& screen) {
  // A count of rows, not an index: blank rows below the last text are dropped, those between texts
  // stay as empty lines, and a blank screen gives an empty string.
  int lastRow = 0;
  for (int i = 0; i < kCells; ++i)
    if (!IsBlank(screen[2 * i])) lastRow = i / kColumns + 1;
  std::string out;
  for (int row = 0; row < lastRow; ++row) {
    int end = kColumns;
    while (end > 0 && IsBlank(screen[2 * (row * kColumns + end - 1)])) --end;
    for (int column = 0; column < end; ++column)
      out += Cp437ToUtf8(screen[2 * (row * kColumns + column)]);
    out += '\n';
  }
  return out;
}

}  // namespace platform
