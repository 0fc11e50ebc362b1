// The terminal renderer, read back through a real terminal emulator (libvterm).
#include "pc/terminal_render.h"

#include <gtest/gtest.h>
#include <vterm.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "format/cp437.h"
#include "pc/video.h"
#include "tests/support/vterm_screen.h"

namespace {

using pc::CursorPosition;
using pc::Palette;
using pc::ScreenImage;

using testing_support::FirstCodePoint;
using testing_support::Terminal;

// Renders screen images to terminal bytes, feeds them to an emulated terminal and compares the
// cells and cursor it then shows with the image. An image holds cell i as a character at 2 * i and
// an attribute at 2 * i + 1; cells count from 0, cursor columns and rows from 1. A frame rendered
// against a null image draws the whole screen, while a delta has to be fed to a terminal that
// already shows the image it was computed from, and the end sequence comes last. Colours compare
// as palette indices, with -1 for one that is not indexed. PictureText gives plain text and is
// compared as a string, without a terminal.
int Index(const VTermColor& colour) {
  return VTERM_COLOR_IS_INDEXED(&colour) ? colour.indexed.idx : -1;
}

// Sets both bytes of every cell, so the result does not depend on what a new ScreenImage holds.
ScreenImage Filled(std::uint8_t ch, std::uint8_t attribute) {
  ScreenImage image;
  for (int i = 0; i < pc::kCells; ++i) {
    image[2 * i] = ch;
    image[2 * i + 1] = attribute;
  }
  return image;
}

// What a terminal cell must show for a PC character: blank for 00h and 20h.
std::uint32_t Shown(std::uint32_t vtermChar) { return vtermChar == 0 ? ' ' : vtermChar; }

// Every cell of the terminal shows `expected`: character, ANSI colours and blink.
void ExpectShows(const Terminal& term, const ScreenImage& expected, const std::string& what) {
  // The PC has blue in bit 0 and red in bit 2, ANSI the other way round, so these two bits swap:
  // blue 1 becomes 4, cyan 3 becomes 6 and brown 6 becomes 3.
  static const int kAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};  // PC colour -> ANSI colour
  for (int i = 0; i < pc::kCells; ++i) {
    const VTermScreenCell cell = term.Cell(i);
    const std::uint8_t ch = expected[2 * i];
    const std::uint8_t a = expected[2 * i + 1];
    const std::uint32_t want = ch == 0 ? ' ' : FirstCodePoint(format::Cp437ToUtf8(ch));
    ASSERT_EQ(Shown(cell.chars[0]), want) << what << " cell " << i;
    // Bit 3 of the attribute is brightness, which adds 8 to the ANSI index: 1Fh has the foreground
    // kAnsi[7] + 8 = 15.
    ASSERT_EQ(Index(cell.fg), kAnsi[a & 7] + (a & 8)) << what << " cell " << i;
    // The background has three bits, as bit 7 of the attribute is blink: F0h is background 7 with
    // blink, not a bright background.
    ASSERT_EQ(Index(cell.bg), kAnsi[(a >> 4) & 7]) << what << " cell " << i;
    ASSERT_EQ(cell.attrs.blink, (a >> 7) & 1) << what << " cell " << i;
  }
}

TEST(TerminalRenderTest, AttributesShowAsTheirColours) {
  struct Case {
    std::uint8_t attribute;
    int fg, bg;
    bool blink;
  } cases[] = {
      {0x07, 7, 0, false},   // light grey on black
      {0x0F, 15, 0, false},  // white
      {0x1F, 15, 4, false},  // white on blue: ANSI blue is 4
      {0x4E, 11, 1, false},  // yellow on red
      {0x61, 4, 3, false},   // blue on brown
      {0x87, 7, 0, true},   {0xF0, 0, 7, true},
  };
  for (const Case& c : cases) {
    Terminal term;
    term.Feed(pc::RenderFrame(nullptr, Filled('X', c.attribute), {1, 1}, Palette::kAnsi));
    for (int i : {0, 79, 80, 1999}) {
      VTermScreenCell cell = term.Cell(i);
      EXPECT_EQ(cell.chars[0], 'X');
      EXPECT_EQ(Index(cell.fg), c.fg) << std::hex << int(c.attribute);
      EXPECT_EQ(Index(cell.bg), c.bg) << std::hex << int(c.attribute);
      EXPECT_EQ(cell.attrs.blink, c.blink ? 1u : 0u) << std::hex << int(c.attribute);
    }
  }
}

TEST(TerminalRenderTest, TrueColourSendsThePcPalette) {
  Terminal term;
  term.Feed(pc::RenderFrame(nullptr, Filled('X', 0x6E), {1, 1}, Palette::kTrueColour));
  VTermScreenCell cell = term.Cell(500);
  // The red, green and blue members mean something just for an RGB colour, so the kind is asserted
  // before they are read.
  ASSERT_TRUE(VTERM_COLOR_IS_RGB(&cell.fg));
  ASSERT_TRUE(VTERM_COLOR_IS_RGB(&cell.bg));
  EXPECT_EQ((std::vector<int>{cell.fg.rgb.red, cell.fg.rgb.green, cell.fg.rgb.blue}),
            (std::vector<int>{0xFF, 0xFF, 0x55}));  // yellow
  EXPECT_EQ((std::vector<int>{cell.bg.rgb.red, cell.bg.rgb.green, cell.bg.rgb.blue}),
            (std::vector<int>{0xAA, 0x55, 0x00}));  // brown, not dark yellow
}

TEST(TerminalRenderTest, AllCodesShowAsGlyphsAndNoControlByteReachesTheTerminal) {
  ScreenImage image = Filled(' ', 0x07);
  for (int code = 0; code < 256; ++code) image[2 * (80 + code)] = static_cast<std::uint8_t>(code);
  const std::string bytes = pc::RenderFrame(nullptr, image, {1, 25}, Palette::kAnsi);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto b = static_cast<std::uint8_t>(bytes[i]);
    if (b == 0x1B) {
      ASSERT_EQ(bytes[i + 1], '[') << "a lone ESC at byte " << i;
      continue;
    }
    ASSERT_TRUE(b >= 0x20 && b != 0x7F) << "raw control byte " << int(b) << " at byte " << i;
  }
  Terminal term;
  term.Feed(bytes);
  ExpectShows(term, image, "all codes");
  // A few glyphs checked against the code page itself.
  struct Glyph {
    int code;
    std::uint32_t unicode;
  } glyphs[] = {{0x01, 0x263A}, {0x07, 0x2022}, {0x0A, 0x25D9}, {0x0D, 0x266A}, {0x1B, 0x2190},
                {0x7F, 0x2302}, {0xB0, 0x2591}, {0xC9, 0x2554}, {0xCD, 0x2550}, {0xE1, 0x00DF},
                {0xFF, 0x00A0}, {'A', 'A'},     {0x00, ' '}};
  for (const Glyph& g : glyphs) EXPECT_EQ(Shown(term.Char(80 + g.code)), g.unicode) << g.code;
  EXPECT_EQ(term.Cursor().column, 1);
  EXPECT_EQ(term.Cursor().row, 25);
}

ScreenImage Sample() {
  ScreenImage image = Filled(' ', 0x0F);
  for (int i = 0; i < 320; ++i) {
    image[2 * i] = i < 80 || i >= 240 ? 0xCD : ' ';
    image[2 * i + 1] = 0x1F;
  }
  const std::string text = "Checking list integrity..... ok";
  for (std::size_t i = 0; i < text.size(); ++i)
    image[2 * (400 + i)] = static_cast<std::uint8_t>(text[i]);
  return image;
}

TEST(TerminalRenderTest, DeltaTurnsOneScreenIntoTheOther) {
  struct Case {
    const char* what;
    std::function<void(ScreenImage&)> change;
  } cases[] = {
      {"one cell", [](ScreenImage& s) { s[2 * 445] = '7'; }},
      {"attribute only", [](ScreenImage& s) { s[2 * 401 + 1] = 0xCE; }},
      {"a scroll",
       [](ScreenImage& s) {
         std::copy(s.begin() + 160, s.end(), s.begin());
         for (int i = 1920; i < 2000; ++i) {
           s[2 * i] = ' ';
           s[2 * i + 1] = 0x07;
         }
       }},
      {"the last cell of the screen",
       [](ScreenImage& s) {
         s[3998] = 'Z';
         s[3999] = 0x4E;
       }},
      {"the last cell of a row and the first of the next",
       [](ScreenImage& s) {
         s[2 * 479] = 'a';
         s[2 * 480] = 'b';
       }},
      {"nothing", [](ScreenImage&) {}},
  };
  for (const Case& c : cases) {
    const ScreenImage a = Sample();
    ScreenImage b = a;
    c.change(b);
    Terminal term;
    term.Feed(pc::RenderFrame(nullptr, a, {1, 7}, Palette::kAnsi));
    const std::string delta = pc::RenderFrame(&a, b, {1, 10}, Palette::kAnsi);
    term.Feed(delta);
    ExpectShows(term, b, c.what);
    EXPECT_EQ(term.Cursor().row, 10) << c.what;
    EXPECT_EQ(term.Cursor().column, 1) << c.what;
  }
  // Only what changed is sent.
  const ScreenImage a = Sample();
  ScreenImage b = a;
  b[2 * 445] = '7';
  EXPECT_LT(pc::RenderFrame(&a, b, {1, 10}, Palette::kAnsi).size(), 64u);
}

TEST(TerminalRenderTest, EndLeavesThePictureWithTheCursorShownBelowIt) {
  // The sample's last row that is not blank is row 6.
  ScreenImage full = Sample();
  full[2 * (24 * 80 + 3)] = 'Z';
  struct Case {
    const char* what;
    ScreenImage screen;
    CursorPosition cursor, shown;
    int scrolled;  // rows the terminal moved up: 0 or 1
  } cases[] = {
      {"the console cursor below the last row stays", Sample(), {5, 10}, {5, 10}, 0},
      {"on the row after it stays", Sample(), {3, 7}, {3, 7}, 0},
      {"above it: column 1 of the row after it", Sample(), {12, 3}, {1, 7}, 0},
      {"on it", Sample(), {40, 6}, {1, 7}, 0},
      {"a blank screen", Filled(' ', 0x07), {1, 1}, {1, 1}, 0},
      {"row 25 drawn: the terminal scrolls one row", full, {1, 10}, {1, 25}, 1},
  };
  for (const Case& c : cases) {
    Terminal term;
    term.Feed(pc::RenderFrame(nullptr, c.screen, c.cursor, Palette::kAnsi));
    const std::string end = pc::RenderEnd(c.screen, c.cursor);
    EXPECT_NE(end.find("\x1b[?25h"), std::string::npos);
    EXPECT_NE(end.find("\x1b[0m"), std::string::npos);
    EXPECT_EQ(end.find("\x1b[?1049"), std::string::npos);  // no alternate screen
    term.Feed(end);
    if (c.scrolled == 0) {
      ExpectShows(term, c.screen, c.what);
    } else {
      for (int i = 0; i < 24 * 80; ++i)
        ASSERT_EQ(Shown(term.Char(i)),
                  Shown(FirstCodePoint(format::Cp437ToUtf8(c.screen[2 * (i + 80)]))))
            << c.what << " cell " << i;
      for (int i = 24 * 80; i < 25 * 80; ++i)
        ASSERT_EQ(Shown(term.Char(i)), ' ') << c.what << " cell " << i;
    }
    EXPECT_EQ(term.Cursor().row, c.shown.row) << c.what;
    EXPECT_EQ(term.Cursor().column, c.shown.column) << c.what;
  }
}

TEST(TerminalRenderTest, AnAsciiTerminalGetsFrameLinesFromItsLineDrawingSet) {
  ScreenImage image = Filled(' ', 0x07);
  for (int code = 0; code < 256; ++code) image[2 * (80 + code)] = static_cast<std::uint8_t>(code);
  const std::string full =
      pc::RenderFrame(nullptr, image, {1, 25}, Palette::kAnsi, pc::Glyphs::kAscii);
  ScreenImage changed = image;
  changed[2 * (80 + 0xCD)] = 'A';  // a line becomes a letter, a letter a line
  changed[2 * (80 + 'A')] = 0xC9;
  const std::string delta =
      pc::RenderFrame(&image, changed, {1, 25}, Palette::kAnsi, pc::Glyphs::kAscii);
  for (const std::string& bytes : {full, delta})
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      const auto b = static_cast<std::uint8_t>(bytes[i]);
      ASSERT_LT(b, 0x80) << "a byte outside ASCII at " << i;
      if (b == 0x1B) continue;
      ASSERT_TRUE(b >= 0x20 && b != 0x7F) << "raw control byte " << int(b) << " at byte " << i;
    }
  Terminal term(false);
  term.Feed(full);
  // Single lines for single and double ones; a blank for 00h; "?" for every other glyph outside
  // ASCII, the control codes' glyphs as well.
  std::map<int, std::uint32_t> lines = {
      {0xB3, 0x2502}, {0xBA, 0x2502}, {0xC4, 0x2500}, {0xCD, 0x2500}, {0xDA, 0x250C},
      {0xC9, 0x250C}, {0xD5, 0x250C}, {0xD6, 0x250C}, {0xBF, 0x2510}, {0xBB, 0x2510},
      {0xB7, 0x2510}, {0xB8, 0x2510}, {0xC0, 0x2514}, {0xC8, 0x2514}, {0xD3, 0x2514},
      {0xD4, 0x2514}, {0xD9, 0x2518}, {0xBC, 0x2518}, {0xBD, 0x2518}, {0xBE, 0x2518},
      {0xC3, 0x251C}, {0xCC, 0x251C}, {0xC6, 0x251C}, {0xC7, 0x251C}, {0xB4, 0x2524},
      {0xB9, 0x2524}, {0xB5, 0x2524}, {0xB6, 0x2524}, {0xC2, 0x252C}, {0xCB, 0x252C},
      {0xD1, 0x252C}, {0xD2, 0x252C}, {0xC1, 0x2534}, {0xCA, 0x2534}, {0xCF, 0x2534},
      {0xD0, 0x2534}, {0xC5, 0x253C}, {0xCE, 0x253C}, {0xD7, 0x253C}, {0xD8, 0x253C}};
  for (int code = 0; code < 256; ++code) {
    std::uint32_t want = code == 0 ? ' ' : code < 0x20 || code >= 0x7F ? '?' : code;
    if (lines.count(code)) want = lines[code];
    EXPECT_EQ(Shown(term.Char(80 + code)), want) << std::hex << code;
  }
  EXPECT_EQ(Shown(term.Char(0)), ' ');
  term.Feed(delta);
  EXPECT_EQ(Shown(term.Char(80 + 0xCD)), 'A');
  EXPECT_EQ(Shown(term.Char(80 + 'A')), 0x250Cu);
  EXPECT_EQ(Shown(term.Char(80 + 'B')), 'B');  // the set is back to ASCII after a line
}

// A frame that ends on a line glyph switches the set back, so that the next frame's letters and
// whatever comes after the program ("qx" would be a line and a bar) stay letters.
TEST(TerminalRenderTest, AnAsciiFrameEndsWithTheLineDrawingSetOff) {
  const ScreenImage blank = Filled(' ', 0x07);
  ScreenImage lastLine = blank;
  lastLine[2 * (pc::kCells - 1)] = 0xC4;  // the screen's last cell
  ScreenImage oneLine = blank;
  oneLine[2 * 100] = 0xCD;  // the only cell that changed
  struct Case {
    const char* what;
    const ScreenImage* before;
    const ScreenImage& after;
    int line, next;  // the cells that show the line and the text after the end
  } cases[] = {
      // The end's line feed from row 25 scrolls the terminal up one row.
      {"a whole frame", nullptr, lastLine, pc::kCells - pc::kColumns - 1,
       pc::kCells - pc::kColumns},
      {"a difference", &blank, oneLine, 100, 9 * pc::kColumns},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Terminal term(false);
    if (c.before != nullptr)
      term.Feed(pc::RenderFrame(nullptr, *c.before, {1, 1}, Palette::kAnsi, pc::Glyphs::kAscii));
    term.Feed(pc::RenderFrame(c.before, c.after, {1, 10}, Palette::kAnsi, pc::Glyphs::kAscii));
    term.Feed(pc::RenderEnd(c.after, {1, 10}));
    term.Feed("qx");
    EXPECT_EQ(Shown(term.Char(c.line)), 0x2500u);
    EXPECT_EQ(Shown(term.Char(c.next)), static_cast<std::uint32_t>('q'));
    EXPECT_EQ(Shown(term.Char(c.next + 1)), static_cast<std::uint32_t>('x'));
  }
}

// On a terminal wider and taller than the screen the cells fill its top left 80 x 25 exactly:
// after column 80 the terminal would go on on the same row, so each row begins with a move.
TEST(TerminalRenderTest, AWideTerminalShowsEachCellInItsOwnRowAndColumn) {
  constexpr int kWide = 100, kTall = 30;
  ScreenImage image;
  for (int i = 0; i < pc::kCells; ++i) {
    image[2 * i] = static_cast<std::uint8_t>('A' + (i / pc::kColumns + i % pc::kColumns) % 26);
    image[2 * i + 1] = static_cast<std::uint8_t>(1 + i % 7);
  }
  ScreenImage changed = image;
  for (int i : {2 * pc::kColumns - 1, 2 * pc::kColumns, 24 * pc::kColumns}) changed[2 * i] = '#';
  for (int i = 5 * pc::kColumns; i < 6 * pc::kColumns; ++i) changed[2 * i + 1] = 0x4E;
  const auto expectShows = [&](const Terminal& term, const ScreenImage& screen) {
    static const int kAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};  // PC colour -> ANSI colour
    for (int row = 0; row < kTall; ++row)
      for (int column = 0; column < kWide; ++column) {
        const VTermScreenCell cell = term.Cell(row * kWide + column);
        if (row >= pc::kRows || column >= pc::kColumns) {
          ASSERT_EQ(Shown(cell.chars[0]), static_cast<std::uint32_t>(' '))
              << "row " << row + 1 << " column " << column + 1;
          continue;
        }
        const int i = row * pc::kColumns + column;
        ASSERT_EQ(Shown(cell.chars[0]), screen[2 * i])
            << "row " << row + 1 << " column " << column + 1;
        ASSERT_EQ(Index(cell.fg), kAnsi[screen[2 * i + 1] & 7] + (screen[2 * i + 1] & 8))
            << "row " << row + 1 << " column " << column + 1;
      }
  };
  Terminal term(true, kTall, kWide);
  const pc::View view = pc::ViewFollowing({1, 12}, kTall);
  term.Feed(pc::RenderFrame(nullptr, image, {1, 12}, Palette::kAnsi, pc::Glyphs::kUtf8, view));
  expectShows(term, image);
  term.Feed(pc::RenderFrame(&image, changed, {1, 12}, Palette::kAnsi, pc::Glyphs::kUtf8, view));
  expectShows(term, changed);
  term.Feed(pc::RenderEnd(changed, {1, 12}, view));
  EXPECT_EQ(term.Cursor().row, 26);  // below the last row drawn, on the terminal's own rows
  EXPECT_EQ(term.Cursor().column, 1);
}

TEST(TerminalRenderTest, AsciiPictureAndANarrowOne) {
  ScreenImage image = Filled(' ', 0x07);
  const auto put = [&](int column, int row, const std::string& text) {
    for (std::size_t i = 0; i < text.size(); ++i)
      image[2 * ((row - 1) * 80 + column - 1 + static_cast<int>(i))] =
          static_cast<std::uint8_t>(text[i]);
  };
  put(1, 1, "\xC9" + std::string(78, '\xCD') + "\xBB");
  put(1, 2, "\xBA Ver 1.01");
  put(80, 2, "\xBA");
  put(1, 3, "\xDA\xC4\xC2\xB3\xC5\xD1 p\x86 \x01\x7F\xFF\xE1!");
  EXPECT_EQ(pc::PictureText(image, pc::Glyphs::kAscii), "+" + std::string(78, '=') +
                                                            "+\n"
                                                            "| Ver 1.01" +
                                                            std::string(69, ' ') +
                                                            "|\n"
                                                            "+-+|++ p? ???"
                                                            "?!\n");
  // Cut to 9 characters, then without the blanks the cut leaves.
  EXPECT_EQ(pc::PictureText(image, pc::Glyphs::kUtf8, 9), "╔════════\n║ Ver 1.0\n┌─┬│┼╤ på\n");
  EXPECT_EQ(pc::PictureText(image, pc::Glyphs::kAscii, 2), "+=\n|\n+-\n");
}

TEST(TerminalRenderTest, PictureRowsUpToTheLastNonBlankOneWithoutTrailingBlanks) {
  ScreenImage image = Filled(0x00, 0x0F);
  const auto put = [&](int column, int row, const std::string& text) {
    for (std::size_t i = 0; i < text.size(); ++i)
      image[2 * ((row - 1) * 80 + column - 1 + static_cast<int>(i))] =
          static_cast<std::uint8_t>(text[i]);
  };
  put(1, 1, "\xC9" + std::string(78, '\xCD') + "\xBB");
  put(1, 2, "\xBA" + std::string(78, ' ') + "\xBA");
  put(3, 2, "Ver 1.01");
  put(1, 4, "\xC8" + std::string(78, '\xCD') + "\xBC");
  put(1, 6, "Checking list integrity.....");
  put(30, 6, "ok");
  put(1, 7, std::string("a\0b  ", 5));
  std::string ruleTop = "╔", ruleBottom = "╚";
  for (int i = 0; i < 78; ++i) {
    ruleTop += "═";
    ruleBottom += "═";
  }
  EXPECT_EQ(pc::PictureText(image), ruleTop +
                                        "╗\n"
                                        "║ Ver 1.01" +
                                        std::string(69, ' ') +
                                        "║\n"
                                        "\n" +
                                        ruleBottom +
                                        "╝\n"
                                        "\n"
                                        "Checking list integrity..... ok\n"
                                        "a b\n");
  EXPECT_EQ(pc::PictureText(Filled(' ', 0x07)), "");
}

// Row r of the screen holds the letter 'A' + r - 1 in its first column, so that a terminal's
// row tells which screen row it shows.
ScreenImage Rows() {
  ScreenImage image = Filled(' ', 0x07);
  // Row 25 gets 'Y', so the letters do not run out and no two rows share one.
  for (int row = 0; row < pc::kRows; ++row) image[2 * row * pc::kColumns] = 'A' + row;
  return image;
}

TEST(TerminalRenderTest, AShortTerminalShowsTheRowsThatFitFollowingTheCursor) {
  struct Case {
    int terminalRows;
    CursorPosition cursor;
    int top;  // the screen row (from 0) on the terminal's first row
  } cases[] = {
      {24, {1, 1}, 0},   {24, {5, 24}, 0}, {24, {1, 25}, 1}, {10, {1, 10}, 0}, {10, {1, 11}, 1},
      {10, {3, 25}, 15}, {1, {1, 7}, 6},   {25, {1, 25}, 0}, {40, {1, 25}, 0},
  };
  const ScreenImage screen = Rows();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.terminalRows) + " rows, cursor on row " +
                 std::to_string(c.cursor.row));
    const pc::View view = pc::ViewFollowing(c.cursor, c.terminalRows);
    EXPECT_EQ(view.top, c.top);
    EXPECT_EQ(view.rows, std::min(c.terminalRows, pc::kRows));
    Terminal term(true, c.terminalRows);
    term.Feed(pc::RenderFrame(nullptr, screen, c.cursor, Palette::kAnsi, pc::Glyphs::kUtf8, view));
    for (int row = 0; row < c.terminalRows; ++row) {
      const std::uint32_t want = row < view.rows ? 'A' + c.top + row : ' ';
      ASSERT_EQ(Shown(term.Char(row * pc::kColumns)), want) << "terminal row " << row + 1;
    }
    EXPECT_EQ(term.Cursor().row, c.cursor.row - c.top);
    EXPECT_EQ(term.Cursor().column, c.cursor.column);

    // A change in view arrives; one out of view sends no character.
    ScreenImage changed = screen;
    changed[2 * (c.top * pc::kColumns + 5)] = '#';
    if (c.top > 0) changed[2 * 5] = '%';
    if (c.top + view.rows < pc::kRows) changed[2 * ((pc::kRows - 1) * pc::kColumns + 5)] = '%';
    const std::string delta =
        pc::RenderFrame(&screen, changed, c.cursor, Palette::kAnsi, pc::Glyphs::kUtf8, view);
    EXPECT_EQ(delta.find('%'), std::string::npos);
    term.Feed(delta);
    EXPECT_EQ(Shown(term.Char(5)), static_cast<std::uint32_t>('#'));
  }
}

TEST(TerminalRenderTest, AShortTerminalEndsBelowTheLastRowInView) {
  ScreenImage full = Rows();
  // 24 rows showing rows 2 to 25, the cursor on row 25: the last line end scrolls the terminal.
  Terminal term(true, 24);
  const pc::View view = pc::ViewFollowing({7, 25}, 24);
  term.Feed(pc::RenderFrame(nullptr, full, {7, 25}, Palette::kAnsi, pc::Glyphs::kUtf8, view));
  term.Feed(pc::RenderEnd(full, {7, 25}, view));
  EXPECT_EQ(term.Cursor().row, 24);
  EXPECT_EQ(term.Cursor().column, 1);
  // The view began with row 2, the letter 'B'. Scrolling by one puts 'C' on top, moves the 'Y' of
  // row 25 up to terminal row 23 and leaves row 24 blank.
  EXPECT_EQ(Shown(term.Char(0)), static_cast<std::uint32_t>('C'));
  EXPECT_EQ(Shown(term.Char(22 * pc::kColumns)), static_cast<std::uint32_t>('Y'));
  EXPECT_EQ(Shown(term.Char(23 * pc::kColumns)), static_cast<std::uint32_t>(' '));

  // Rows 1 to 6 drawn and the cursor above row 6: the next line comes on row 7.
  ScreenImage top = Filled(' ', 0x07);
  for (int row = 0; row < 6; ++row) top[2 * row * pc::kColumns] = 'A' + row;
  Terminal small(true, 24);
  // The cursor's row 3 fits, so the view starts at the top and screen and terminal rows have the
  // same numbers.
  const pc::View topView = pc::ViewFollowing({1, 3}, 24);
  small.Feed(pc::RenderFrame(nullptr, top, {1, 3}, Palette::kAnsi, pc::Glyphs::kUtf8, topView));
  small.Feed(pc::RenderEnd(top, {1, 3}, topView));
  EXPECT_EQ(small.Cursor().row, 7);
}

TEST(TerminalRenderTest, ScrollAwayMovesTheRowsUpToTheCursorOutOfSight) {
  // "one" and "two" above the cursor, "five" below it on row 5.
  Terminal term(true, 24);
  // The position sequences name the row first: "five" starts at row 5, column 1, and the cursor
  // then returns to row 2, column 4, right behind "two".
  term.Feed("one\r\ntwo\x1b[5;1Hfive\x1b[2;4H");
  // The call gets the number of rows but no cursor position, so how far the text moves has to
  // follow from where the terminal's own cursor stands.
  term.Feed(pc::RenderScrollAway(24));
  // Two rows went up and out; "five", below the cursor, moved up by as many.
  EXPECT_EQ(Shown(term.Char(0)), static_cast<std::uint32_t>(' '));
  // Index 2 is the terminal's third row: row 5 less the two rows that went out.
  EXPECT_EQ(Shown(term.Char(2 * pc::kColumns)), static_cast<std::uint32_t>('f'));
  EXPECT_EQ(term.Cursor().row, 24);
}

// Rows of a long run of console lines, each named by its number on the tape ("L07"), from row
// `first` on: the screen after the console scrolled `first` rows off its top.
std::string TapeName(int line) {
  return "L" + std::string(line < 10 ? "0" : "") + std::to_string(line);
}
pc::RowCells TapeRow(int line) {
  pc::RowCells row;
  for (int c = 0; c < pc::kColumns; ++c) {
    row[2 * c] = ' ';
    row[2 * c + 1] = static_cast<std::uint8_t>(line % 2 == 0 ? 0x07 : 0x1E);
  }
  const std::string name = TapeName(line);
  for (std::size_t c = 0; c < name.size(); ++c) row[2 * c] = static_cast<std::uint8_t>(name[c]);
  return row;
}
ScreenImage Tape(int first) {
  ScreenImage image;
  for (int row = 0; row < pc::kRows; ++row) {
    const pc::RowCells cells = TapeRow(first + row);
    std::copy(cells.begin(), cells.end(), image.begin() + 2 * pc::kColumns * row);
  }
  return image;
}

// Rows that leave the terminal's top, as the console scrolls or the rows in view follow the
// cursor down, go by a real scroll into the terminal's scrollback, each once and in order, with
// the content they had when they went; the terminal then shows the new screen.
TEST(TerminalRenderTest, RowsLeavingTheTopGoIntoTheScrollbackInOrder) {
  struct Case {
    const char* what;
    int terminalRows;
    int shownTop, top;      // the views' first rows
    int scrolled;           // rows the console scrolled off meanwhile
    int kept;               // of them, the last ones still kept
    std::vector<int> back;  // the tape's lines in the scrollback, in order
  } cases[] = {
      {"the console scrolls three rows", 25, 0, 0, 3, 3, {0, 1, 2}},
      {"more rows than the terminal has", 25, 0, 0, 30, 30, {}},
      {"fewer kept than scrolled", 25, 0, 0, 30, 3, {}},
      {"a short terminal's view follows the cursor", 10, 0, 5, 0, 0, {0, 1, 2, 3, 4}},
      {"a short terminal, the console scrolls", 24, 1, 1, 2, 2, {1, 2}},
      {"both at once", 10, 12, 15, 4, 4, {12, 13, 14, 15, 16, 17, 18}},
      {"a tall terminal", 40, 0, 0, 2, 2, {0, 1}},
  };
  cases[1].back.clear();
  for (int i = 0; i < 30; ++i) cases[1].back.push_back(i);
  for (int i = 0; i < 25; ++i) cases[2].back.push_back(i);  // shown, then the last three kept
  cases[2].back.insert(cases[2].back.end(), {27, 28, 29});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const pc::View shownView{c.shownTop, std::min(c.terminalRows, pc::kRows)};
    const pc::View view{c.top, shownView.rows};
    const ScreenImage shown = Tape(0), after = Tape(c.scrolled);
    std::vector<pc::RowCells> gone;
    for (int line = c.scrolled - c.kept; line < c.scrolled; ++line) gone.push_back(TapeRow(line));
    // A row changed after the last frame leaves with its change.
    if (!gone.empty()) gone.back()[2 * 10] = '*';
    Terminal term(true, c.terminalRows);
    term.Feed(
        pc::RenderFrame(nullptr, shown, {1, 1}, Palette::kAnsi, pc::Glyphs::kUtf8, shownView));
    ScreenImage before;
    const std::string scroll =
        pc::RenderScrollOff(shown, shownView, gone, c.scrolled, after, view, c.terminalRows,
                            Palette::kAnsi, pc::Glyphs::kUtf8, before);
    ASSERT_FALSE(scroll.empty());
    term.Feed(scroll);
    term.Feed(pc::RenderFrame(&before, after, {1, 1}, Palette::kAnsi, pc::Glyphs::kUtf8, view));
    std::vector<std::string> back;
    for (const std::u32string& row : term.Scrollback())
      back.push_back(std::string(row.begin(), row.begin() + 3));
    std::vector<std::string> expected;
    for (int line : c.back) expected.push_back(TapeName(line));
    EXPECT_EQ(back, expected);
    const auto changed = std::find(c.back.begin(), c.back.end(), c.scrolled - 1);
    if (!gone.empty() && changed != c.back.end()) {
      EXPECT_EQ(term.Scrollback()[static_cast<std::size_t>(changed - c.back.begin())][10], U'*');
    }
    if (c.terminalRows == pc::kRows) ExpectShows(term, after, c.what);
    for (int row = 0; row < c.terminalRows; ++row) {
      const std::string want = row < view.rows ? TapeName(c.scrolled + c.top + row) : "   ";
      std::string got;
      for (int i = 0; i < 3; ++i)
        got.push_back(static_cast<char>(Shown(term.Char(row * pc::kColumns + i))));
      ASSERT_EQ(got, want) << "terminal row " << row + 1;
    }
  }
  // Nothing moves up: the frame is drawn as before.
  ScreenImage untouched;
  EXPECT_EQ(pc::RenderScrollOff(Tape(0), {0, 25}, {}, 0, Tape(0), {0, 25}, 25, Palette::kAnsi,
                                pc::Glyphs::kUtf8, untouched),
            "");
}

}  // namespace
