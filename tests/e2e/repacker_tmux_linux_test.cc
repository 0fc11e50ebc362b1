// The repacker on a real terminal: tmux panes of 80 x 25, of 80 x 24 (the size most terminals
// open with) and of 100 x 30.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/programs.h"
#include "tests/support/repacker_screen.h"
#include "tests/support/test_support.h"
#include "tests/support/tmux_pane.h"

namespace {

using testing_support::ListOf;
using testing_support::Repack;
using testing_support::ScratchDir;

using testing_support::Lines;

using testing_support::ExpectShows;
using testing_support::Have;
using testing_support::Pane;
using testing_support::Repacker;
using testing_support::Sleep;

// The repacker in an 80 x 25 pane, its exit code kept past a Ctrl-C. The exit code goes to the
// pane too, as a user's next command would show it.
const std::string kRun =
    "trap : INT\n" + Repacker() + "\ncode=$?\necho $code\necho $code > .exit-code";

class RepackerTmuxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!Have("tmux")) GTEST_SKIP() << "tmux is not installed";
  }
};

TEST_F(RepackerTmuxTest, TerminalShowsWhatThePictureShowsInColour) {
  ScratchDir dir;
  dir.Write("A.SHP", std::string(100, 'a'));
  dir.Write("B.SHP", std::string(50, 'b'));
  dir.Write("filelst.txt", ListOf({"A.SHP", "B.SHP"}));
  const std::string picture = Repack(dir).out;
  ASSERT_EQ(unlink((dir / "Kavlen2.dat").c_str()), 0);

  Pane pane(dir, kRun);
  ASSERT_EQ(pane.ExitCode(20), 0);
  std::vector<std::string> shown = Lines(pane.Text());
  std::vector<std::string> expected = Lines(picture);
  ASSERT_GE(shown.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i)
    EXPECT_EQ(shown[i], expected[i]) << "row " << i + 1;
  // The next command's output comes below the last row drawn, not over it.
  ASSERT_EQ(expected.size(), 11u);
  ASSERT_GT(shown.size(), 11u);
  EXPECT_EQ(shown[11], "0");
  for (std::size_t i = 12; i < shown.size(); ++i) EXPECT_EQ(shown[i], "") << "row " << i + 1;
  EXPECT_EQ(pane.Cursor(), "0,12\n");  // column 1, row 13

  // The band is bright white on blue; the console's lines keep the colour of the cell under
  // the cursor at start (light grey), the results are bright white.
  const std::vector<std::string> coloured = Lines(pane.Colours());
  ASSERT_GE(coloured.size(), 6u);
  auto parameters = [](const std::string& line) {
    std::string leading = line.substr(0, line.find_first_not_of("\x1b[0123456789;m"));
    std::vector<int> numbers;
    std::regex number("[0-9]+");
    for (auto it = std::sregex_iterator(leading.begin(), leading.end(), number);
         it != std::sregex_iterator(); ++it)
      numbers.push_back(std::stoi(it->str()));
    return numbers;
  };
  const std::vector<int> band = parameters(coloured[0]);
  EXPECT_NE(std::find(band.begin(), band.end(), 97), band.end()) << coloured[0].substr(0, 40);
  EXPECT_NE(std::find(band.begin(), band.end(), 44), band.end()) << coloured[0].substr(0, 40);
  const std::vector<int> row6 = parameters(coloured[5]);
  EXPECT_NE(std::find(row6.begin(), row6.end(), 37), row6.end()) << coloured[5].substr(0, 40);
  EXPECT_NE(coloured[5].find("\x1b[97m ok"), std::string::npos) << coloured[5];
}

// A terminal wider and taller than the screen shows it in its top left 80 x 25, each row from
// the terminal's first column, nothing to the right of it or below it; the next command's
// output comes below the last row drawn.
TEST_F(RepackerTmuxTest, At100By30TheScreenLandsInTheTopLeftCellForCell) {
  ScratchDir dir;
  dir.Write("A.SHP", std::string(100, 'a'));
  dir.Write("filelst.txt", ListOf({"A.SHP"}));
  const std::string picture = Repack(dir).out;
  ASSERT_EQ(unlink((dir / "Kavlen2.dat").c_str()), 0);

  Pane pane(dir, kRun, 100, 30);
  ASSERT_EQ(pane.ExitCode(20), 0) << pane.Text();
  ASSERT_EQ(Lines(picture).size(), 11u);
  ExpectShows(pane, picture + "0\n");
  EXPECT_EQ(Lines(pane.Text()).size(), 30u);
  EXPECT_EQ(pane.Cursor(), "0,12\n");  // column 1, row 13
}

TEST_F(RepackerTmuxTest, CtrlCDuringTheCopyEndsWith255AndKeepsTheOldArchive) {
  ScratchDir dir;
  dir.Write("BIG.SHP", "");
  ASSERT_EQ(truncate((dir / "BIG.SHP").c_str(), 1536LL << 20), 0);  // sparse, 1.5 GiB
  dir.Write("filelst.txt", ListOf({"BIG.SHP"}));
  dir.Write("Kavlen2.dat", "the old archive");
  // The copy's open of the member waits until the key is sent, however fast the copy would be.
  // Standard error, where the plain line would follow the screen, goes to a file.
  Pane pane(dir, "trap : INT\n" + Repacker("BIG.SHP", "C.UTF-8", 2) +
                     " 2> .err\ncode=$?\necho $code\necho $code > .exit-code");
  ASSERT_TRUE(pane.WaitForText("Creating dat file", 30)) << pane.Text();
  pane.Tmux("send-keys -t run C-c");
  Sleep(100);
  pane.Release();
  ASSERT_EQ(pane.ExitCode(30), 255) << pane.Text();
  const std::vector<std::string> shown = Lines(pane.Text());
  ASSERT_GE(shown.size(), 10u);
  EXPECT_EQ(shown[8], "Creating dat file...........");
  EXPECT_EQ(shown[9].substr(0, 2), "^C");
  EXPECT_EQ(shown[10], "255");  // the console cursor stood below the last row drawn
  EXPECT_EQ(dir.Read("Kavlen2.dat"), "the old archive");
  EXPECT_EQ(dir.Read(".err"),
            "repacker: broken off by Ctrl-C\n"
            "repacker: the old Kavlen2.dat is kept as it was\n"
            "repacker: $Kavlen2.dat.new was removed; $Kavlen2.tmp goes with the "
            "next repack\n");
  EXPECT_FALSE(dir.Has("$Kavlen2.dat.new"));
}

// The history above the pane, without the blank rows at its end.
std::vector<std::string> History(const Pane& pane) {
  std::vector<std::string> rows = Lines(pane.Tmux("capture-pane -p -S - -E -1 -t run"));
  while (!rows.empty() && rows.back().empty()) rows.pop_back();
  return rows;
}

TEST_F(RepackerTmuxTest, At80By24EveryStepShowsAndWhatCameBeforeIsInTheScrollback) {
  ScratchDir dir;
  dir.Write("HOLD.SHP", std::string(100, 'h'));
  dir.Write("filelst.txt", ListOf({"HOLD.SHP"}));
  const std::string picture = Repack(dir).out;
  ASSERT_EQ(unlink((dir / "Kavlen2.dat").c_str()), 0);
  // A clear of the screen keeps nothing here, as on most terminals: only what scrolls off the
  // top reaches the history.
  Pane pane(dir,
            "tmux set -g scroll-on-clear off\nseq 1 30\necho before the run\n" +
                Repacker("filelst.txt") + "\necho $? > .exit-code",
            80, 24);
  // Every step writes its line, then opens the list, which waits for the test.
  struct Step {
    std::string line, end;
    int row;
  } steps[] = {
      {"Checking list integrity.....", "Checking list integrity..... ok", 6},
      {"Creating header.............", "Creating header............. done", 7},
      {"Adjusting header............", "Adjusting header............ done", 8},
      {"Creating dat file...........", "Creating dat file........... done", 9},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.line);
    ASSERT_TRUE(pane.WaitForText(step.line, 30)) << pane.Text();
    const std::vector<std::string> rows = Lines(pane.Text());
    ASSERT_GE(rows.size(), static_cast<std::size_t>(step.row));
    EXPECT_EQ(rows[step.row - 1], step.line);
    EXPECT_NE(rows[1].find("KAVLEN II"), std::string::npos) << pane.Text();
    pane.Release();
    ASSERT_TRUE(pane.WaitForText(step.end, 30)) << pane.Text();
  }
  ASSERT_EQ(pane.ExitCode(30), 0) << pane.Text();
  ExpectShows(pane, picture);
  // The lines before the run went up into the history, whole and in order, and nothing of
  // the screen with them.
  const std::vector<std::string> history = History(pane);
  ASSERT_GE(history.size(), 31u) << pane.Tmux("capture-pane -p -S - -t run");
  for (int i = 0; i < 30; ++i) EXPECT_EQ(history[history.size() - 31 + i], std::to_string(i + 1));
  EXPECT_EQ(history.back(), "before the run");
}

TEST_F(RepackerTmuxTest, AShortTerminalShowsTheScreenAsATallOneLessTheRowsThatDoNotFit) {
  ScratchDir dir;
  std::vector<std::string> names;
  for (int i = 0; i < 30; ++i) names.push_back("GONE" + std::to_string(i) + ".SHP");
  dir.Write("filelst.txt", ListOf(names));
  // The console scrolls the screen: its cursor ends on row 25.
  std::vector<std::vector<std::string>> shown;
  for (int rows : {25, 24, 10}) {
    // The plain lines on standard error, which would follow the screen, go to a file here.
    Pane pane(dir, Repacker() + " 2> .err\necho $? > .exit-code", 80, rows);
    ASSERT_EQ(pane.ExitCode(30), 1) << pane.Text();
    shown.push_back(Lines(pane.Text()));
    while (!shown.back().empty() && shown.back().back().empty()) shown.back().pop_back();
  }
  ASSERT_GE(shown[0].size(), 20u);
  EXPECT_EQ(shown[0].back(),
            "Program has stopped, do to physical missing file(s), which are in the list.");
  for (std::size_t i : {1u, 2u}) {
    const std::size_t cut = shown[0].size() - shown[i].size();
    EXPECT_EQ(std::vector<std::string>(shown[0].begin() + cut, shown[0].end()), shown[i]) << i;
  }
  EXPECT_EQ(shown[2].size(), 9u);  // a line end below the last row scrolled one more up
}

// Rows that the screen scrolls off its top go into the terminal's scrollback by a real scroll:
// every missing file's row can be found there, once and in order, on a terminal of 24 rows (whose
// view follows the cursor) as on one of 25.
TEST_F(RepackerTmuxTest, EveryMissingRowScrolledOffTheTopIsInTheScrollbackOnce) {
  ScratchDir dir;
  std::vector<std::string> names;
  for (int i = 1; i <= 40; ++i) names.push_back("MISS" + std::to_string(i) + ".SHP");
  dir.Write("filelst.txt", ListOf(names));
  dir.Write("Kavlen2.dat", "the old archive");
  for (int rows : {24, 25}) {
    SCOPED_TRACE(std::to_string(rows) + " rows");
    Pane pane(dir, Repacker() + " 2> .err\necho $? > .exit-code", 80, rows);
    ASSERT_EQ(pane.ExitCode(30), 1) << pane.Text();
    const std::string all = pane.Tmux("capture-pane -p -S - -t run");
    std::vector<std::string> missing;
    int titles = 0;
    for (const std::string& row : Lines(all)) {
      if (row.starts_with("ERROR! Missing :")) missing.push_back(row.substr(16));
      if (row.find("KAVLEN II") != std::string::npos) ++titles;
    }
    EXPECT_EQ(missing, names) << all;
    EXPECT_EQ(titles, 1) << all;
    const std::vector<std::string> shown = Lines(pane.Text());
    EXPECT_NE(
        std::find(shown.begin(), shown.end(),
                  "Program has stopped, do to physical missing file(s), which are in the list."),
        shown.end())
        << pane.Text();
    EXPECT_NE(dir.Read(".err").find("repacker: ... and 35 more lines name no file here\n"),
              std::string::npos)
        << dir.Read(".err");
    EXPECT_EQ(dir.Read("Kavlen2.dat"), "the old archive");
    EXPECT_FALSE(dir.Has("$Kavlen2.tmp"));
  }
}

}  // namespace
