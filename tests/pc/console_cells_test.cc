// The console's cells, a pure rule of the Windows console checked on every host: rendered frames
// played back give the screen's cells.
#include "pc/console_cells.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "format/cp437.h"
#include "pc/terminal_render.h"

namespace {

// What a console cell must hold for a screen cell: the glyph as UTF-16, the PC attribute.
void ExpectCellsShow(const pc::ConsoleCells& cells, const pc::ScreenImage& screen,
                     const char* what) {
  for (int i = 0; i < pc::kCells; ++i) {
    const std::string_view glyph = format::Cp437ToUtf8(screen[2 * i]);
    pc::ConsoleCells one(1, 1);
    one.Play(glyph);
    const pc::ConsoleCell& cell = cells.At(i % pc::kColumns, i / pc::kColumns);
    ASSERT_EQ(cell.character, one.At(0, 0).character) << what << ": cell " << i;
    ASSERT_EQ(cell.attribute, screen[2 * i + 1]) << what << ": cell " << i;
  }
}

TEST(ConsoleCellsTest, PlayRenderedFramesBackAsTheScreensCells) {
  // Every character and every attribute, blink and bright colours included.
  pc::ScreenImage before;
  for (int i = 0; i < pc::kCells; ++i) {
    before[2 * i] = static_cast<std::uint8_t>(i);
    before[2 * i + 1] = static_cast<std::uint8_t>(i * 7);
  }
  for (pc::Palette palette : {pc::Palette::kAnsi, pc::Palette::kTrueColour}) {
    pc::ConsoleCells cells(80, 25);
    cells.Play(pc::RenderFrame(nullptr, before, {12, 7}, palette));
    ExpectCellsShow(cells, before, "a whole frame");
    EXPECT_EQ(cells.cursorColumn(), 11);
    EXPECT_EQ(cells.cursorRow(), 6);
    EXPECT_TRUE(cells.cursorShown());

    pc::ScreenImage after = before;
    for (int i : {0, 79, 80, 1000, 1999}) {
      after[2 * i] = 'X';
      after[2 * i + 1] = 0x1F;
    }
    cells.Play("\a" + pc::RenderFrame(&before, after, {80, 25}, palette));
    ExpectCellsShow(cells, after, "the changed cells");
    EXPECT_EQ(cells.TakeBells(), 1);
    EXPECT_EQ(cells.cursorColumn(), 79);
    EXPECT_EQ(cells.cursorRow(), 24);

    // Row 25 is drawn: the end's line feed moves every row up one, as a console scrolls.
    cells.Play(pc::RenderEnd(after, {1, 25}));
    for (int column : {0, 1, 79}) {
      pc::ConsoleCells one(1, 1);
      one.Play(format::Cp437ToUtf8(after[2 * (80 + column)]));
      EXPECT_EQ(cells.At(column, 0).character, one.At(0, 0).character) << column;
      EXPECT_EQ(cells.At(column, 24).character, u' ') << column;
    }
    EXPECT_EQ(cells.cursorColumn(), 0);
    EXPECT_EQ(cells.cursorRow(), 24);
  }
}

}  // namespace
