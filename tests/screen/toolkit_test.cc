// The screen toolkit on the stand-in text memory.
#include "screen/toolkit.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "dos/break_flag.h"
#include "dos/error_stop.h"
#include "pc/video.h"
#include "screen/console.h"
#include "tests/support/screen_view.h"
#include "tests/support/test_support.h"
#include "tests/support/toolkit_parts.h"

namespace {

using namespace screen;
using testing_support::AttrAt;
using testing_support::CharAt;
using testing_support::RowChars;
using testing_support::Screen;

// Brings the text memory, break flag, console and toolkit to their start state before each test.
// The tests rely on that state: blank cells with attribute 0x07. Cases that need another adapter,
// mode or a fresh screen repeat the reset and both startups, or the toolkit's alone, in their own
// loops.
class ToolkitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pc::ResetVideo();
    dos::ClearBreak();
    ConsoleStartup();
    ToolkitStartup();
  }
  void TearDown() override { pc::ResetVideo(); }
};

// The cells that differ between two screens, as indices.
std::vector<int> Changed(const pc::ScreenImage& a, const pc::ScreenImage& b) {
  std::vector<int> cells;
  // Cell i holds its character at byte 2i and its attribute at 2i + 1, and i is (row - 1) * 80 +
  // column - 1. A store of the value already there does not show as a change.
  for (int i = 0; i < pc::kCells; ++i)
    if (a[2 * i] != b[2 * i] || a[2 * i + 1] != b[2 * i + 1]) cells.push_back(i);
  return cells;
}

// The cell's attribute is the foreground ORed with 16 times the background, neither masked: a
// foreground above 15 spills into the background, a background above 15 into the next byte.
TEST_F(ToolkitTest, ColoursCombineIntoTheAttributeWithoutMasking) {
  struct Case {
    int fg, bg, attr;
  } cases[] = {{15, 0, 0x0F}, {15, 1, 0x1F}, {7, 8, 0x87}, {17, 0, 0x11},
               {17, 1, 0x11}, {0, 16, 0x00}, {4, 14, 0xE4}};
  // For 17 on 1, 17 | 16 is 17 again, so the result equals 17 on 0. For 0 on 16 the product is
  // 256, whose low byte is 0.
  for (const Case& c : cases) {
    WriteAt(1, 1, static_cast<std::uint8_t>(c.fg), static_cast<std::uint8_t>(c.bg), "x");
    EXPECT_EQ(AttrAt(1, 1), c.attr) << c.fg << " on " << c.bg;
  }
}

TEST_F(ToolkitTest, CharRunLengthRule) {
  struct Case {
    int n;
    std::size_t length;
  } cases[] = {{0, 0}, {1, 1}, {80, 80}, {81, 1}, {255, 1}, {256, 0}, {257, 1}};
  // The count is taken as a byte, so 256 becomes 0 and 257 becomes 1. A byte above 80 gives a
  // single character, not a run cut to 80.
  for (const Case& c : cases) {
    Text run = CharRun(static_cast<std::uint8_t>(c.n), '#');
    EXPECT_EQ(run, std::string(c.length, '#')) << c.n;
  }
}

TEST_F(ToolkitTest, WriteAtTakesEightyCharactersAndWrapsToTheNextRow) {
  WriteAt(1, 1, 15, 0, std::string(100, 'x'));
  EXPECT_EQ(RowChars(1), std::string(80, 'x'));
  // The last 20 of the 100 characters are dropped, not wrapped: the cut to 80 comes from the
  // length, wherever the text starts.
  EXPECT_EQ(RowChars(2), std::string(80, ' '));

  const std::string text = "ABCDEFGHIJKLMNOPQRST";
  WriteAt(70, 3, 14, 1, text);
  // Columns 70 to 80 take 11 characters, and the other 9 continue at column 1 of row 4.
  EXPECT_EQ(RowChars(3).substr(69), text.substr(0, 11));
  EXPECT_EQ(RowChars(4).substr(0, 9), text.substr(11));
  EXPECT_EQ(CharAt(10, 4), ' ');
  EXPECT_EQ(AttrAt(80, 3), 0x1E);
  EXPECT_EQ(AttrAt(9, 4), 0x1E);
  // The cell after the text keeps its old attribute as well as its blank.
  EXPECT_EQ(AttrAt(10, 4), 0x07);
}

TEST_F(ToolkitTest, ColumnZeroAndCellsOffTheScreen) {
  const auto before = Screen();
  // Column 0 of row 2 is cell 1 * 80 + 0 - 1 = 79, the last cell of row 1.
  WriteAt(0, 2, 15, 0, "X");  // the cell before column 1 of row 2
  EXPECT_EQ(CharAt(80, 1), 'X');
  WriteAt(0, 1, 15, 0, "YZ");  // Y would be before the first cell: dropped
  EXPECT_EQ(CharAt(1, 1), 'Z');
  EXPECT_EQ(Changed(before, Screen()), (std::vector<int>{0, 79}));

  // A new copy, so that the X and Z stored above do not count as changes below.
  const auto middle = Screen();
  WriteAt(1, 0, 15, 0, "row 0 is row 256");  // far past the screen
  WriteAt(1, 26, 15, 0, "row 26");
  PutAttrs(1, 200, 0x4F, 500);
  EXPECT_TRUE(Changed(middle, Screen()).empty());
  WriteAt(75, 25, 15, 0, "0123456789");  // runs past the last cell
  // Cells 75 to 80 take six characters; the last four have no cell and are dropped.
  EXPECT_EQ(RowChars(25).substr(74), "012345");
}

TEST_F(ToolkitTest, EmptyWritesStoreNothing) {
  const auto before = Screen();
  WriteAt(5, 5, 15, 1, "");
  WriteCentred(5, 15, 1, "");
  PutAttrs(5, 5, 0x1F, 0);
  // The width x2 - x1 + 1 is 0 here, the nearest case to a one-column area.
  PaintArea(10, 5, 9, 8, 15, 1, 'x');   // x2 = x1 - 1
  PaintArea(10, 8, 20, 5, 15, 1, 'x');  // y1 > y2
  ClearArea(10, 8, 20, 5, 15, 1);
  EXPECT_TRUE(Changed(before, Screen()).empty());
}

// The half is rounded down: length 39 gives 40 - 19 = 21, and length 79 gives 40 - 39 = 1.
TEST_F(ToolkitTest, WriteCentredStartsAtFortyLessHalfTheLength) {
  struct Case {
    std::size_t length;
    int column;
  } cases[] = {{1, 40}, {2, 39}, {32, 24}, {39, 21}, {40, 20}, {79, 1}};
  for (const Case& c : cases) {
    pc::ResetVideo();
    ToolkitStartup();
    WriteCentred(2, 15, 1, std::string(c.length, 'c'));
    // find gives an index from 0, hence column - 1. Together with rfind it pins down both ends of
    // the text.
    EXPECT_EQ(RowChars(2).find('c'), static_cast<std::size_t>(c.column - 1)) << c.length;
    EXPECT_EQ(RowChars(2).rfind('c'), c.column - 1 + c.length - 1) << c.length;
  }
  pc::ResetVideo();
  ToolkitStartup();
  WriteCentred(2, 15, 1, std::string(80, 'c'));  // column 0: starts on the last cell of row 1
  EXPECT_EQ(CharAt(80, 1), 'c');
  // One character went to row 1, so 79 are left here and column 80 stays blank.
  EXPECT_EQ(RowChars(2), std::string(79, 'c') + " ");
}

TEST_F(ToolkitTest, PaintAreaFillsEveryCell) {
  PaintArea(1, 1, 80, 25, 15, 0, 0);
  // Read straight from memory, because the fill character 0 is stored like any other and must
  // reach each of the cells.
  for (int i = 0; i < pc::kCells; ++i) {
    ASSERT_EQ(pc::ActiveTextMemory()[2 * i], 0) << i;
    ASSERT_EQ(pc::ActiveTextMemory()[2 * i + 1], 0x0F) << i;
  }
  // Both corners belong to the area: columns 3 to 5 on rows 2 and 3. The attribute is 4 | 2 * 16 =
  // 0x24.
  PaintArea(3, 2, 5, 3, 4, 2, 'p');
  // The length 6 is needed because the expected text starts with zero characters.
  EXPECT_EQ(RowChars(2).substr(0, 6), std::string("\0\0ppp\0", 6));
  EXPECT_EQ(AttrAt(3, 3), 0x24);
  EXPECT_EQ(AttrAt(6, 3), 0x0F);
}

TEST_F(ToolkitTest, ClearAreaCutsItsRightEdgeAtColumnEighty) {
  PaintArea(1, 1, 80, 25, 7, 0, '.');
  ClearArea(75, 2, 90, 3, 15, 1);
  EXPECT_EQ(RowChars(2), std::string(74, '.') + std::string(6, ' '));
  // Without the cut, the 16 cells from column 75 of row 3 would run on into the first ten of row
  // 4.
  EXPECT_EQ(RowChars(4), std::string(80, '.'));
  EXPECT_EQ(AttrAt(75, 3), 0x1F);
  EXPECT_EQ(AttrAt(1, 4), 0x07);
}

TEST_F(ToolkitTest, TitleBandFrame) {
  FramedWindow(1, 1, 80, 4, 15, 1, kDoubleFrame);
  EXPECT_EQ(RowChars(1), "\xC9" + std::string(78, '\xCD') + "\xBB");
  EXPECT_EQ(RowChars(2), "\xBA" + std::string(78, ' ') + "\xBA");
  EXPECT_EQ(RowChars(3), "\xBA" + std::string(78, ' ') + "\xBA");
  EXPECT_EQ(RowChars(4), "\xC8" + std::string(78, '\xCD') + "\xBC");
  for (int row = 1; row <= 4; ++row)
    for (int column = 1; column <= 80; ++column) ASSERT_EQ(AttrAt(column, row), 0x1F);
  // The row below the window keeps its start attribute.
  EXPECT_EQ(AttrAt(1, 5), 0x07);
}

// Style 0 draws blanks and 1 to 4 pick line characters. Other values use their own low byte for
// the whole frame: 42 is '*', 256 gives 0 and -254 gives 2.
TEST_F(ToolkitTest, FrameStyles) {
  struct Case {
    std::int16_t style;
    std::string corners;  // top-left, top-right, bottom-left, bottom-right, horizontal, vertical
  } cases[] = {
      {0, "      "},
      {1, "\xDA\xBF\xC0\xD9\xC4\xB3"},
      {2, "\xC9\xBB\xC8\xBC\xCD\xBA"},
      {3, "\xD6\xB7\xD3\xBD\xC4\xBA"},
      {4, "\xD5\xB8\xD4\xBE\xCD\xB3"},
      {42, "******"},
      {256, std::string(6, '\0')},  // low 8 bits, not style 0
      {-254, std::string(6, '\x02')},
  };
  for (const Case& c : cases) {
    pc::ResetVideo();
    ToolkitStartup();
    DrawFrame(10, 5, 14, 8, 14, 4, c.style);
    const std::string& k = c.corners;
    // The frame is 14 - 10 + 1 = 5 columns wide, so three horizontal characters (k[4]) stand
    // between the corners.
    EXPECT_EQ(RowChars(5).substr(9, 5), k.substr(0, 1) + std::string(3, k[4]) + k.substr(1, 1))
        << c.style;
    // The sides use k[5] and the three cells between them stay blank.
    EXPECT_EQ(RowChars(6).substr(9, 5), k.substr(5, 1) + "   " + k.substr(5, 1)) << c.style;
    EXPECT_EQ(RowChars(8).substr(9, 5), k.substr(2, 1) + std::string(3, k[4]) + k.substr(3, 1))
        << c.style;
    EXPECT_EQ(AttrAt(12, 8), 0x4E) << c.style;
    EXPECT_EQ(AttrAt(12, 6), 0x07) << c.style;  // the frame alone
  }
}

// With x2 = x1 + 1 the two sides touch. A width reckoned as x2 - x1 - 1 is 0 here, and neither the
// horizontal edges nor the clearing of the inside may store a cell beyond the two columns.
TEST_F(ToolkitTest, NarrowWindowHasNoHorizontalEdgeAndNoInside) {
  const auto before = Screen();
  FramedWindow(10, 5, 11, 8, 15, 1, kSingleFrame);
  std::vector<int> expected;
  for (int row = 5; row <= 8; ++row) {
    // Column 10 is index 9 in its row. The list is built row by row, left before right, to match
    // the rising order in which Changed returns cells.
    expected.push_back((row - 1) * 80 + 9);
    expected.push_back((row - 1) * 80 + 10);
  }
  EXPECT_EQ(Changed(before, Screen()), expected);
  EXPECT_EQ(RowChars(5).substr(9, 2), "\xDA\xBF");
  EXPECT_EQ(RowChars(6).substr(9, 2), "\xB3\xB3");
  EXPECT_EQ(RowChars(8).substr(9, 2), "\xC0\xD9");
}

// Both sides fall on column 10, so the characters left there show which was stored last.
TEST_F(ToolkitTest, LaterFrameWritesStandWhereTheyMeet) {
  DrawFrame(10, 5, 10, 7, 15, 0, kDoubleFrame);  // x2 = x1: the right column wins
  EXPECT_EQ(CharAt(10, 5), 0xBB);
  EXPECT_EQ(CharAt(10, 6), 0xBA);
  EXPECT_EQ(CharAt(10, 7), 0xBC);
}

// Coordinates are 16-bit signed. The cases leave that range by 32767 + 1 = 32768, 32767 + 32768 =
// 65535, -32768 - 1 = -32769 and 10 + 32768 + 1 = 32779.
TEST_F(ToolkitTest, SixteenBitOverflowStopsWith215) {
  struct Case {
    const char* what;
    std::function<void()> call;
  } cases[] = {
      {"x1 + 1", [] { FramedWindow(32767, 1, 32767, 4, 15, 1, 2); }},
      {"x2 - x1", [] { DrawFrame(-32768, 1, 32767, 3, 15, 1, 2); }},
      {"y2 - 1", [] { FramedWindow(1, 1, 10, -32768, 15, 1, 2); }},
      {"width of a cleared row", [] { ClearArea(-32768, 1, 10, 1, 15, 1); }},
  };
  for (const Case& c : cases) {
    // The stop prints its message on standard output. The capture is taken back after the catch,
    // so each case reads just its own message.
    testing_support::CaptureStdout();
    try {
      c.call();
      ADD_FAILURE() << c.what << ": no stop";
    } catch (const dos::ProgramExit& exit) {
      EXPECT_EQ(exit.code, 215) << c.what;
    }
    const std::string out = testing_support::GetCapturedStdout();
    // The offset after the segment is left open; the start and the end of the line are fixed.
    EXPECT_TRUE(out.starts_with("Runtime error 215 at 0030:")) << out;
    EXPECT_TRUE(out.ends_with(".\r\n")) << out;
  }
  // No overflow when the rows are empty: nothing is computed.
  ClearArea(-32768, 2, 10, 1, 15, 1);
}

TEST_F(ToolkitTest, PlaceCursorIgnoresPositionsOffTheScreen) {
  PlaceCursor(5, 6);
  // 0 and 81, and 0 and 26, are the nearest values outside the screen. Each call must leave the
  // cursor at 5,6, not move it to the nearest edge.
  for (auto [column, row] : {std::pair{0, 6}, {81, 6}, {5, 0}, {5, 26}, {255, 255}}) {
    PlaceCursor(static_cast<std::uint8_t>(column), static_cast<std::uint8_t>(row));
    EXPECT_EQ(pc::GetCursor().column, 5) << column << "," << row;
    EXPECT_EQ(pc::GetCursor().row, 6) << column << "," << row;
  }
  PlaceCursor(80, 25);
  EXPECT_EQ(pc::GetCursor().column, 80);
  EXPECT_EQ(pc::GetCursor().row, 25);
}

// The toolkit writes to text memory with its own colours; the console's next line must still start
// where PlaceCursor put it.
TEST_F(ToolkitTest, DirectWritesLeaveTheConsoleCursorAndColour) {
  PlaceCursor(3, 9);
  WriteAt(1, 1, 15, 4, "title");
  FramedWindow(1, 1, 80, 4, 15, 1, 2);
  EXPECT_EQ(pc::GetCursor().column, 3);
  EXPECT_EQ(pc::GetCursor().row, 9);
  EXPECT_EQ(ConsoleColour(), 0x07);
}

TEST_F(ToolkitTest, ScreenMemoryAndSnowAvoidanceFollowModeAndAdapter) {
  struct Case {
    std::uint8_t mode;
    pc::Adapter adapter;
    std::uint16_t segment;
    bool avoidSnow;
  } cases[] = {
      {3, pc::Adapter::kVga, pc::kColourSegment, false},
      {3, pc::Adapter::kEga, pc::kColourSegment, false},
      {3, pc::Adapter::kCga, pc::kColourSegment, true},
      {7, pc::Adapter::kVga, pc::kMonoSegment, false},
      {7, pc::Adapter::kCga, pc::kMonoSegment, false},
  };
  for (const Case& c : cases) {
    // Adapter and mode are set before the startups, because the screen base and snow avoidance
    // under test are settled from them there.
    pc::ResetVideo();
    pc::SetAdapter(c.adapter);
    pc::SetVideoMode(c.mode);
    ConsoleStartup();
    ToolkitStartup();
    EXPECT_EQ(ScreenBase(), pc::TextMemory(c.segment)) << int(c.mode);
    // Snow is avoided for a CGA in mode 3 but not in mode 7, so the adapter alone does not decide
    // it.
    EXPECT_EQ(AvoidSnow(), c.avoidSnow) << int(c.mode);
    WriteAt(1, 1, 15, 0, "Q");
    EXPECT_EQ(pc::TextMemory(c.segment)[0], 'Q');
    const std::uint16_t other =
        c.segment == pc::kMonoSegment ? pc::kColourSegment : pc::kMonoSegment;
    // The other segment must stay blank, which shows that the write followed ScreenBase.
    EXPECT_EQ(pc::TextMemory(other)[0], ' ');
  }
  pc::ResetVideo();
}

TEST_F(ToolkitTest, VideoBiosGetModeAnswersTheModesColumns) {
  struct Case {
    std::uint8_t mode;
    int columns;
  } cases[] = {{0, 40}, {1, 40}, {2, 80}, {3, 80}, {7, 80}};
  for (const Case& c : cases) {
    pc::ResetVideo();
    pc::SetVideoMode(c.mode);
    pc::VideoRegisters regs;
    // Function 0x0F in AH asks for the current mode. The answer comes back in the same register:
    // the mode in AL, the columns in AH.
    regs.ax = 0x0F00;
    pc::VideoBios(regs);
    EXPECT_EQ(regs.al(), c.mode);
    EXPECT_EQ(regs.ah(), c.columns) << "mode " << int(c.mode);
  }
  pc::ResetVideo();
}

TEST_F(ToolkitTest, EachStoreWaitsForARetraceAndTakesAVerticalOneAtAnyRead) {
  // The status reads a store makes before it stores: bit 0 horizontal, bit 3 vertical retrace.
  struct Case {
    const char* what;
    std::vector<std::uint8_t> reads;
    int made;  // reads up to the store
  } cases[] = {
      {"in a vertical retrace", {0x08}, 1},
      {"between retraces: waits for a horizontal one", {0x00, 0x00, 0x01}, 3},
      {"in a horizontal retrace: waits for its end, then the next", {0x01, 0x01, 0x00, 0x01}, 4},
      {"a vertical retrace begins during the horizontal one", {0x01, 0x01, 0x08}, 3},
      {"once waiting for a horizontal retrace, bit 3 is not looked at",
       {0x00, 0x08, 0x08, 0x01},
       4},
  };
  for (const Case& c : cases) {
    pc::ResetVideo();
    pc::SetAdapter(pc::Adapter::kCga);
    ConsoleStartup();
    ToolkitStartup();
    // Without snow avoidance a store would read no status, and the counts below would mean
    // nothing.
    ASSERT_TRUE(AvoidSnow());
    // For reads 01 01 00 01, the first two fall in a horizontal retrace, the third sees it end and
    // the fourth finds the next, so the store comes after 4 reads.
    std::vector<std::uint8_t> reads = c.reads;
    reads.push_back(0x00);  // a read too many would find no retrace at all
    for (int i = 0; i < 8; ++i) reads.push_back(0x00);
    pc::ScriptDisplayStatus(reads);
    // One character makes one store, so the reads counted next belong to that store alone.
    WriteAt(1, 1, 15, 0, "S");
    EXPECT_EQ(pc::DisplayStatusReads(), c.made) << c.what;
    EXPECT_EQ(CharAt(1, 1), 'S') << c.what;
  }
  pc::ResetVideo();
}

}  // namespace
