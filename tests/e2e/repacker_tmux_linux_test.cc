// The repacker on a real terminal: an 80 x 25 tmux pane.
#include <sys/stat.h>
#include <unistd.h>

#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/programs.h"
#include "tests/support/repacker_screen.h"
#include "tests/support/test_support.h"
#include "tests/support/tmux_pane.h"

namespace {

using testing_support::ListOf;
using testing_support::Repack;
using testing_support::ScratchDir;

using testing_support::Lines;

using testing_support::Have;
using testing_support::Pane;
using testing_support::Repacker;
using testing_support::Sleep;

// The repacker in an 80 x 25 pane, its exit code kept past a Ctrl-C. The exit code goes to the
// pane too, as a user's next command would show it.
const std::string kRun = "trap : INT\n" + Repacker() + "\ncode=$?\necho $code\necho $code > .exit-code";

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
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(shown[i], expected[i]) << "row " << i + 1;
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
    for (auto it = std::sregex_iterator(leading.begin(), leading.end(), number); it != std::sregex_iterator(); ++it)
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

TEST_F(RepackerTmuxTest, CtrlCDuringTheCopyEndsWith255AndKeepsTheOldArchive) {
  ScratchDir dir;
  dir.Write("BIG.SHP", "");
  ASSERT_EQ(truncate((dir / "BIG.SHP").c_str(), 1536LL << 20), 0);  // sparse, 1.5 GiB
  dir.Write("filelst.txt", ListOf({"BIG.SHP"}));
  dir.Write("Kavlen2.dat", "the old archive");
  // The copy's open of the member waits until the key is sent, however fast the copy would be.
  Pane pane(dir, "trap : INT\n" + Repacker("BIG.SHP", "C.UTF-8", 2) +
                     "\ncode=$?\necho $code\necho $code > .exit-code");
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
}

}  // namespace
