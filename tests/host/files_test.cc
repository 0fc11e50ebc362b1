// The host layer on this host, and the pure rules of the Windows twin on every host: the names
// Windows would not keep, and the console's cells.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pc/console_cells.h"
#include "format/cp437.h"
#include "dos/file_services.h"
#include "host/streams.h"
#include "host/files.h"
#include "pc/terminal_render.h"
#include "format/windows_names.h"
#include "tests/support/in_scratch_dir.h"
#include "tests/support/test_support.h"

namespace {

using testing_support::InScratchDir;

class HostTest : public InScratchDir {};

TEST_F(HostTest, WindowsDevicesShortenedNamesAndForbiddenCharactersAreRefused) {
  struct Case {
    std::string name;
    bool refused;
  } cases[] = {
      {"NUL", true},
      {"nul.shp", true},
      {"Con", true},
      {"AUX.TXT.BAK", true},
      {"PRN", true},
      {"COM1", true},
      {"com9.x", true},
      {"LPT1", true},
      {"LPT9.SHP", true},
      {"NUL .SHP", true},
      {"CONIN$", true},
      {"conout$.shp", true},
      {"COM\xFD", true},  // the superscript two
      {"LPT\xFD.SHP", true},
      {"A.", true},
      {"A ", true},
      {"A<B", true},
      {"A>B", true},
      {"A\"B", true},
      {"A|B", true},
      {"A?", true},
      {"*.SHP", true},
      {"A\x01", true},
      {"\x1F", true},
      {"TAB\tX", true},
      // Ordinary names, near misses of devices included.
      {"A.SHP", false},
      {"CONSOLE", false},
      {"NULL.SHP", false},
      {"COM0", false},
      {"COM\xFC", false},  // superscript n
      {"COM10", false},
      {"LPT", false},
      {"AUXX", false},
      {"XNUL", false},
      {".hidden", false},
      {"\x8E\x99.SHP", false},
      {"A B.SHP", false},
      {"A\x7F", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(format::WindowsNameRefusal(c.name) != nullptr, c.refused) << c.name;
}

TEST_F(HostTest, TextLineEndsAreTheHostsAndOtherBytesStay) {
  EXPECT_EQ(host::TextLines("a\nb\r\x1A\n"),
            "a" + std::string(host::kLineEnd) + "b\r\x1A" + std::string(host::kLineEnd));
}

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

TEST_F(HostTest, ConsoleCellsPlayRenderedFramesBackAsTheScreensCells) {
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

TEST_F(HostTest, PositionalReadsLeaveThePositionAndRenameReplaces) {
  dir_.Write("DATA", "0123456789");
  dir_.Write("OLD", "old");
  host::FileHandle file = host::kNoFile;
  ASSERT_EQ(host::Open("DATA", host::kRead | host::kWrite, file), 0);
  char bytes[4] = {};
  std::size_t got = 0;
  ASSERT_EQ(host::Read(file, bytes, 2, got), 0);
  EXPECT_EQ(std::string(bytes, got), "01");
  ASSERT_EQ(host::ReadAt(file, 6, bytes, 4, got), 0);
  EXPECT_EQ(std::string(bytes, got), "6789");
  ASSERT_EQ(host::ReadAt(file, 20, bytes, 4, got), 0);  // past the end: nothing, no error
  EXPECT_EQ(got, 0u);
  ASSERT_EQ(host::Read(file, bytes, 2, got), 0);
  EXPECT_EQ(std::string(bytes, got), "23");
  std::int64_t position = -1;
  ASSERT_EQ(host::Seek(file, 0, host::SeekFrom::kCurrent, position), 0);
  EXPECT_EQ(position, 4);
  std::size_t written = 0;
  ASSERT_EQ(host::Write(file, "\r\n\x1A", 3, written), 0);
  EXPECT_EQ(written, 3u);
  ASSERT_EQ(host::Truncate(file, 8), 0);
  ASSERT_EQ(host::Flush(file), 0);
  ASSERT_EQ(host::Close(file), 0);
  EXPECT_EQ(dir_.Read("DATA"), std::string("0123\r\n\x1A"
                                           "7"));  // byte for byte, no text mode

  ASSERT_EQ(host::RenameReplacing("DATA", "OLD"), 0);
  EXPECT_EQ(dir_.Names(), std::vector<std::string>{"OLD"});
  EXPECT_EQ(dir_.Read("OLD"), std::string("0123\r\n\x1A"
                                          "7"));
}

TEST_F(HostTest, ExclusiveCreateStatusAndSearch) {
  dir_.Write("A.SHP", "aa");
  host::FileHandle file = host::kNoFile;
  EXPECT_NE(host::Open("A.SHP", host::kWrite | host::kCreate | host::kExclusive, file), 0);
  ASSERT_EQ(host::Open("NEW.PAL", host::kWrite | host::kCreate | host::kExclusive, file), 0);
  host::FileStatus first, again;
  ASSERT_EQ(host::StatusOf(file, first), 0);
  EXPECT_EQ(first.kind, host::FileKind::kRegular);
  EXPECT_EQ(first.links, 1u);
  ASSERT_EQ(host::Close(file), 0);
  ASSERT_EQ(host::Open("NEW.PAL", host::kRead, file), 0);
  ASSERT_EQ(host::StatusOf(file, again), 0);
  ASSERT_EQ(host::Close(file), 0);
  EXPECT_EQ(again.device, first.device);  // the identity the unpacker compares
  EXPECT_EQ(again.number, first.number);

  ASSERT_TRUE(testing_support::MakeReadOnly("A.SHP"));
  host::FileStatus st;
  ASSERT_EQ(host::StatusOfName("A.SHP", true, st), 0);
  EXPECT_TRUE(st.readOnly);
  EXPECT_EQ(st.attributes & dos::kReadOnlyAttribute, dos::kReadOnlyAttribute);
  EXPECT_EQ(st.size, 2);
  EXPECT_EQ(host::StatusOfName("MISSING", true, st), host::kErrorNotFound);

  std::vector<std::string> found;
  ASSERT_EQ(host::ListMatching(".", "*.shp",
                               [&](const std::string& name) {
                                 found.push_back(name);
                                 return true;
                               }),
            0);
  EXPECT_EQ(found, std::vector<std::string>{"A.SHP"});  // without regard to case
  found.clear();
  ASSERT_EQ(host::ListMatching(".", "*.NONE",
                               [&](const std::string& name) {
                                 found.push_back(name);
                                 return true;
                               }),
            0);
  EXPECT_TRUE(found.empty());
}

}  // namespace
