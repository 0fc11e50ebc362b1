// The repacker on a real terminal: an 80 x 25 tmux pane.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/repacker_screen.h"
#include "tests/support/shell.h"
#include "tests/support/test_support.h"

namespace {

using testing_support::ListOf;
using testing_support::ScratchDir;

using testing_support::Lines;
using testing_support::Shell;

// One tmux server of its own, with one 80 x 25 pane running the repacker in `dir`.
class Pane {
 public:
  explicit Pane(const std::string& dir) : socket_("kavlen-test-" + std::to_string(getpid())) {
    exitFile_ = dir + "/.exit-code";
    const std::string script = dir + "/.run.sh";
    // The exit code goes to the pane too, as a user's next command would show it.
    testing_support::WriteFile(script, "trap : INT\ncd '" + dir + "' && env -u COLORTERM TERM=screen LC_ALL=C.UTF-8 '" +
                                           REPACKER_PATH + "'\ncode=$?\necho $code\necho $code > '" +
                                           exitFile_ + "'\nsleep 600\n");
    Tmux("new-session -d -s run -x 80 -y 25 'sh " + script + "'");
  }
  ~Pane() { Tmux("kill-server"); }

  std::string Tmux(const std::string& args) const {
    return Shell("tmux -L " + socket_ + " -f /dev/null " + args + " 2>&1");
  }
  std::string Text() const { return Tmux("capture-pane -p -t run"); }
  std::string Colours() const { return Tmux("capture-pane -p -e -t run"); }
  std::string Cursor() const { return Tmux("display -p -t run '#{cursor_x},#{cursor_y}'"); }

  // The program's exit code once it has ended, or -1 after `seconds`.
  int WaitForExit(int seconds) const {
    for (int i = 0; i < seconds * 50; ++i) {
      std::string code = testing_support::ReadFileIfPresent(exitFile_);
      if (!code.empty()) return std::stoi(code);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return -1;
  }
  bool WaitForText(const std::string& text, int seconds) const {
    for (int i = 0; i < seconds * 50; ++i) {
      if (Text().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

 private:
  std::string socket_;
  std::string exitFile_;
};

class RepackerTmuxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (Shell("command -v tmux").empty()) GTEST_SKIP() << "tmux is not installed";
  }
};

TEST_F(RepackerTmuxTest, TerminalShowsWhatThePictureShowsInColour) {
  ScratchDir dir;
  dir.Write("A.SHP", std::string(100, 'a'));
  dir.Write("B.SHP", std::string(50, 'b'));
  dir.Write("filelst.txt", ListOf({"A.SHP", "B.SHP"}));
  const std::string picture = testing_support::Run(REPACKER_PATH, {}, dir.path()).out;
  ASSERT_EQ(unlink((dir / "Kavlen2.dat").c_str()), 0);

  Pane pane(dir.path());
  ASSERT_EQ(pane.WaitForExit(20), 0);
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
  Pane pane(dir.path());
  ASSERT_TRUE(pane.WaitForText("Creating dat file", 30)) << pane.Text();
  pane.Tmux("send-keys -t run C-c");
  ASSERT_EQ(pane.WaitForExit(30), 255) << pane.Text();
  const std::vector<std::string> shown = Lines(pane.Text());
  ASSERT_GE(shown.size(), 10u);
  EXPECT_EQ(shown[8], "Creating dat file...........");
  EXPECT_EQ(shown[9].substr(0, 2), "^C");
  EXPECT_EQ(shown[10], "255");  // the console cursor stood below the last row drawn
  EXPECT_EQ(dir.Read("Kavlen2.dat"), "the old archive");
}

}  // namespace
