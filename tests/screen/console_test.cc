// The console line output at the console cursor, on the stand-in text memory.
#include "screen/console.h"

#include <gtest/gtest.h>

#include <string>

#include "dos/break_flag.h"
#include "dos/error_stop.h"
#include "pc/video.h"
#include "screen/toolkit.h"
#include "tests/support/screen_view.h"
#include "tests/support/test_support.h"
#include "tests/support/toolkit_parts.h"

namespace {

using namespace screen;
using testing_support::AttrAt;
using testing_support::CharAt;
using testing_support::RowChars;

// Both startups run after the video reset, so each test finds the cursor, colour and screen as a
// program start leaves them. The break flag is cleared because a request still pending would end
// the first console write with ProgramExit.
class ConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pc::ResetVideo();
    dos::ClearBreak();
    ConsoleStartup();
    ToolkitStartup();
  }
  void TearDown() override { pc::ResetVideo(); }
};

TEST_F(ConsoleTest, WritesAtTheCursorInTheConsoleColour) {
  WriteAt(1, 1, 15, 1, "band");  // direct writes do not change the console colour
  PlaceCursor(1, 6);
  ConsoleWriteLine("Checking list integrity.....");
  // The text is 28 characters long, so the 29th position must still be blank.
  EXPECT_EQ(RowChars(6).substr(0, 29), "Checking list integrity..... ");
  // The band was written with attribute 0x1F, yet the console line keeps 0x07, light grey on
  // black.
  EXPECT_EQ(AttrAt(1, 6), 0x07);
  EXPECT_EQ(pc::GetCursor().column, 1);
  EXPECT_EQ(pc::GetCursor().row, 7);
}

TEST_F(ConsoleTest, ControlCharacters) {
  struct Case {
    const char* what;
    // A std::string, because the case with code 0 needs its length given: a plain literal would
    // end at the zero.
    std::string text;
    // Row 6 is compared in full, with blanks after the expected text. Row 7 is compared just as
    // far as row7 reaches, so an empty row7 checks nothing there.
    std::string row6, row7;
    int column, row;
  } cases[] = {
      {"CR returns to column 1", "ABC\rX", "XBC", "", 2, 6},
      {"LF goes down in the same column", "AB\nC", "AB", "  C", 4, 7},
      {"BS moves left, erasing nothing", "AB\bC", "AC", "", 3, 6},
      {"BS stops at column 1", "\b\bA", "A", "", 2, 6},
      {"BEL shows nothing", "A\aB", "AB", "", 3, 6},
      {"code 0 shows as its character", std::string("A\0B", 3), std::string("A\0B", 3), "", 4, 6},
      {"ESC shows as its character", "\x1b[2J", "\x1b[2J", "", 5, 6},
  };
  for (const Case& c : cases) {
    // SetUp runs once for the whole test, so each case resets the screen and cursor itself.
    pc::ResetVideo();
    ConsoleStartup();
    ToolkitStartup();
    PlaceCursor(1, 6);
    ConsoleWrite(c.text);
    EXPECT_EQ(RowChars(6).substr(0, c.row6.size()), c.row6) << c.what;
    EXPECT_EQ(RowChars(6).substr(c.row6.size()), std::string(80 - c.row6.size(), ' ')) << c.what;
    EXPECT_EQ(RowChars(7).substr(0, c.row7.size()), c.row7) << c.what;
    EXPECT_EQ(pc::GetCursor().column, c.column) << c.what;
    EXPECT_EQ(pc::GetCursor().row, c.row) << c.what;
  }
}

TEST_F(ConsoleTest, WrapsAfterColumnEighty) {
  PlaceCursor(1, 6);
  // 80 characters fill row 6 and the other 5 go to row 7, which leaves the cursor in column 6.
  ConsoleWrite(std::string(85, 'w'));
  EXPECT_EQ(RowChars(6), std::string(80, 'w'));
  EXPECT_EQ(RowChars(7).substr(0, 6), "wwwww ");
  EXPECT_EQ(pc::GetCursor().column, 6);
  EXPECT_EQ(pc::GetCursor().row, 7);
}

TEST_F(ConsoleTest, LineFeedOnTheBottomRowScrollsTheWholeScreen) {
  pc::ResetVideo();
  // Byte 1 is the attribute of the first cell. It must be set before ConsoleStartup, which takes
  // the console colour from it: 0x9E without its top bit is 0x1E.
  pc::ActiveTextMemory()[1] = 0x9E;  // the cell under the cursor at start: blink is dropped
  ConsoleStartup();
  ToolkitStartup();
  EXPECT_EQ(ConsoleColour(), 0x1E);
  FramedWindow(1, 1, 80, 4, 15, 1, kDoubleFrame);
  PlaceCursor(1, 25);
  ConsoleWriteLine("bottom");
  EXPECT_EQ(RowChars(1), "\xBA" + std::string(78, ' ') + "\xBA");  // the band moved up
  // The bottom edge drawn on row 4 now stands on row 3.
  EXPECT_EQ(RowChars(3), "\xC8" + std::string(78, '\xCD') + "\xBC");
  EXPECT_EQ(RowChars(24).substr(0, 7), "bottom ");
  EXPECT_EQ(RowChars(25), std::string(80, ' '));
  // The row scrolled in takes the console colour, not the default 0x07.
  for (int column = 1; column <= 80; ++column) ASSERT_EQ(AttrAt(column, 25), 0x1E);
  EXPECT_EQ(pc::GetCursor().row, 25);
  EXPECT_EQ(pc::GetCursor().column, 1);
}

TEST_F(ConsoleTest, BreakIsTestedAfterEachConsoleWrite) {
  PlaceCursor(1, 6);
  dos::RequestBreak();
  try {
    ConsoleWriteLine("Creating header.............");
    ADD_FAILURE() << "no stop";
  } catch (const dos::ProgramExit& exit) {
    EXPECT_EQ(exit.code, 255);
  }
  // The line is written whole before the break is acted on; ^C then goes on the row its line end
  // moved to, and the cursor ends one row lower.
  EXPECT_EQ(RowChars(6).substr(0, 29), "Creating header............. ");
  EXPECT_EQ(RowChars(7).substr(0, 3), "^C ");
  EXPECT_EQ(pc::GetCursor().row, 8);
  // The stop uses up the request, so a later write would not stop again.
  EXPECT_FALSE(dos::BreakRequested());
}

}  // namespace
