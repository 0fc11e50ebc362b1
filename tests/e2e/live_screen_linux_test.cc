// The repacker's live screen on real terminals (tmux panes): every line shows while its step
// still waits, the screen is repaired after a resize and a suspend, typed keys neither show nor
// get lost, and the terminal's modes come back however the run ends. File opens are held by a
// preloaded stand-in until the test lets them go, so that each run waits where the test needs
// it to, however busy the machine.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/programs.h"
#include "tests/support/repacker_screen.h"
#include "tests/support/shell.h"
#include "tests/support/test_support.h"
#include "tests/support/tmux_pane.h"

namespace {

using Clock = std::chrono::steady_clock;
using testing_support::ListOf;
using testing_support::PictureWithTitle;
using testing_support::Repack;
using testing_support::ScratchDir;

using testing_support::Lines;
using testing_support::Shell;

using testing_support::ExpectShows;
using testing_support::Have;
using testing_support::Pane;
using testing_support::Repacker;
using testing_support::Sleep;

class LiveScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!Have("tmux")) GTEST_SKIP() << "tmux is not installed";
  }
  // Two members, "HOLD.SHP" and "B.SHP", and the picture of their run.
  std::string Prepare(const ScratchDir& dir) {
    dir.Write("HOLD.SHP", std::string(100, 'h'));
    dir.Write("B.SHP", std::string(50, 'b'));
    dir.Write("filelst.txt", ListOf({"HOLD.SHP", "B.SHP"}));
    const std::string picture = Repack(dir).out;
    EXPECT_EQ(unlink((dir / "Kavlen2.dat").c_str()), 0);
    return picture;
  }
};

// Whether at least `count` typed bytes wait in the input queue of the repacker's terminal,
// after up to 10 s: tmux hands keys to the terminal in its own time.
bool KeysWaiting(const Pane& pane, int count) {
  const int terminal =
      open(("/proc/" + pane.ProgramPid() + "/fd/0").c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
  if (terminal < 0) return false;
  int waiting = 0;
  for (int i = 0; i < 500 && (ioctl(terminal, FIONREAD, &waiting) != 0 || waiting < count); ++i)
    Sleep(20);
  close(terminal);
  return waiting >= count;
}

// The picture's rows cut to `width` characters (not bytes: a frame line takes three), without
// the blanks that the cut leaves at their ends.
std::string CutTo(const std::string& picture, int width) {
  std::string cut;
  for (const std::string& row : Lines(picture)) {
    std::size_t end = 0;
    for (int n = 0; end < row.size() && n < width; ++n)
      end += (row[end] & 0x80) == 0 ? 1 : (row[end] & 0xE0) == 0xC0 ? 2 : 3;
    std::string kept = row.substr(0, end);
    kept.erase(kept.find_last_not_of(' ') + 1);
    cut += kept + "\n";
  }
  return cut;
}

TEST_F(LiveScreenTest, EachLineShowsWhileItsStepStillWaits) {
  ScratchDir dir;
  Prepare(dir);
  // Every step writes its line, then opens the list: each open waits until the test has seen
  // the line, and the step's end, shown only after it, is not on the screen yet.
  Pane pane(dir, Repacker("filelst.txt") + "\necho $? > .exit-code");
  struct Step {
    std::string line, end;  // its line at the console, then what shows when it is over
    int row;
  } steps[] = {
      {"Checking list integrity.....", "Checking list integrity..... ok", 6},
      {"Creating header.............", "Creating header............. done", 7},
      {"Adjusting header............", "Adjusting header............ done", 8},
      {"Creating dat file...........", "Creating dat file........... done", 9},
  };
  auto row = [&](int number) {
    const std::vector<std::string> rows = Lines(pane.Text());
    return static_cast<int>(rows.size()) >= number ? rows[number - 1] : std::string();
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.line);
    ASSERT_TRUE(pane.WaitForText(step.line, 30)) << pane.Text();
    EXPECT_EQ(row(step.row), step.line);
    if (step.row == 6) {
      EXPECT_NE(row(2).find("KAVLEN II"), std::string::npos) << pane.Text();
    }
    pane.Release();
    ASSERT_TRUE(pane.WaitForText(step.end, 30)) << pane.Text();
  }
  ASSERT_EQ(pane.ExitCode(30), 0) << pane.Text();
}

TEST_F(LiveScreenTest, ResizeAndSuspendAreRepairedByTheNextFrame) {
  ScratchDir dir;
  const std::string picture = Prepare(dir);
  // The copy's open of the first member waits: the screen is drawn and still changing then.
  const std::string hold = Repacker("HOLD.SHP", "C.UTF-8", 0);

  {
    SCOPED_TRACE("resize to 60 x 20 and back");
    Pane pane(dir, hold + "\necho $? > .exit-code");
    ASSERT_TRUE(pane.WaitForText("Creating dat file", 30)) << pane.Text();
    pane.Resize(60, 20);
    Sleep(100);
    const std::string small = pane.Text();
    Sleep(300);
    EXPECT_EQ(pane.Text(), small) << "a frame was sent to a terminal below 80 x 25";
    pane.Resize(80, 25);
    pane.Release();
    ASSERT_EQ(pane.ExitCode(30), 0) << pane.Text();
    ExpectShows(pane, picture);
    ASSERT_EQ(unlink((dir / "Kavlen2.dat").c_str()), 0);
  }
  {
    SCOPED_TRACE("the run ends while the terminal is too small: the picture, cut to its width");
    Pane pane(dir, hold + "\necho $? > .exit-code");
    ASSERT_TRUE(pane.WaitForText("Creating dat file", 30)) << pane.Text();
    pane.Resize(60, 20);
    pane.Release();
    ASSERT_EQ(pane.ExitCode(30), 0) << pane.Text();
    ExpectShows(pane, CutTo(picture, 60));
    ASSERT_EQ(unlink((dir / "Kavlen2.dat").c_str()), 0);
  }
  {
    SCOPED_TRACE("Ctrl-Z, seq 1 30, fg");
    // An interactive shell with job control, as a user has it.
    Pane pane(dir, "PS1='$ ' exec bash --norc --noprofile -i");
    ASSERT_TRUE(pane.WaitForText("$", 10)) << pane.Text();
    dir.Write(".job.sh", hold + "\necho $? > .exit-code\nsleep 600\n");
    pane.Keys("'bash .job.sh' Enter");
    ASSERT_TRUE(pane.WaitForText("Creating dat file", 30)) << pane.Text();
    pane.Keys("C-z");
    ASSERT_TRUE(pane.WaitForText("Stopped", 10)) << pane.Text();
    ASSERT_TRUE(pane.WaitUntilStopped(10));
    pane.Keys("'seq 1 30' Enter");
    ASSERT_TRUE(pane.WaitForText("30\n", 10)) << pane.Text();
    pane.Keys("fg Enter");
    pane.Release();
    ASSERT_EQ(pane.ExitCode(30), 0) << pane.Text();
    ExpectShows(pane, picture);
  }
}

TEST_F(LiveScreenTest, TypedKeysDoNotShowAndReachTheShellAfterwardsExceptAfterABreak) {
  ScratchDir dir;
  const std::string picture = Prepare(dir);
  const std::string hold = Repacker("HOLD.SHP", "C.UTF-8", 0);  // the copy's open waits
  const std::string afterwards =
      "\necho $? > .exit-code\nIFS= read -r -t 2 keys; echo \"[$keys]\" > .keys";
  {
    SCOPED_TRACE("keys typed during the copy");
    Pane pane(dir, hold + afterwards);
    ASSERT_TRUE(pane.WaitForText("Creating dat file", 30)) << pane.Text();
    pane.Keys("xyz Enter");
    ASSERT_TRUE(KeysWaiting(pane, 4)) << "the typed line did not reach the terminal";
    pane.Release();
    ASSERT_EQ(pane.ExitCode(30), 0) << pane.Text();
    EXPECT_EQ(pane.Wait(".keys", 10), "[xyz]");
    ExpectShows(pane, picture);
    ASSERT_EQ(unlink((dir / "Kavlen2.dat").c_str()), 0);
  }
  {
    SCOPED_TRACE("keys typed, then a break: the keys are dropped like the keyboard buffer");
    dir.Write("Kavlen2.dat", "the old archive");
    Pane pane(dir, hold + afterwards);
    ASSERT_TRUE(pane.WaitForText("Creating dat file", 30)) << pane.Text();
    pane.Keys("xyz Enter");
    ASSERT_TRUE(KeysWaiting(pane, 4)) << "the typed line did not reach the terminal";
    pane.Signal("INT");  // not through the terminal, which would drop the keys by itself
    pane.Release();
    ASSERT_EQ(pane.ExitCode(30), 255) << pane.Text();
    EXPECT_EQ(pane.Wait(".keys", 10), "[]");
    EXPECT_EQ(dir.Read("Kavlen2.dat"), "the old archive");
    const std::vector<std::string> shown = Lines(pane.Text());
    ASSERT_GE(shown.size(), 10u);
    EXPECT_EQ(shown[9], "^C");
  }
}

TEST_F(LiveScreenTest, TheTerminalsModesComeBackOnEveryWayOut) {
  ScratchDir dir;
  Prepare(dir);
  const std::string hold = Repacker("HOLD.SHP", "C.UTF-8", 0);  // the copy's open waits
  struct Case {
    const char* what;
    std::function<void(const ScratchDir&)> prepare;
    std::function<void(const Pane&)> act;  // once the copy has begun
    int exitCode;
    bool newArchive;
  } cases[] = {
      {"normal end", [](const ScratchDir&) {}, [](const Pane&) {}, 0, true},
      {"error stop: the old archive is read-only",
       [](const ScratchDir& d) {
         d.Write("Kavlen2.dat", "the old archive");
         chmod((d / "Kavlen2.dat").c_str(), 0444);
       },
       [](const Pane&) {}, 5, false},
      {"Ctrl-C", [](const ScratchDir& d) { d.Write("Kavlen2.dat", "the old archive"); },
       [](const Pane& p) { p.Keys("C-c"); }, 255, false},
      {"SIGTERM", [](const ScratchDir& d) { d.Write("Kavlen2.dat", "the old archive"); },
       [](const Pane& p) { p.Signal("TERM"); }, 128 + SIGTERM, false},
      {"SIGQUIT (Ctrl-\\)", [](const ScratchDir& d) { d.Write("Kavlen2.dat", "the old archive"); },
       [](const Pane& p) { p.Signal("QUIT"); }, 128 + SIGQUIT, false},
      {"SIGHUP, with the terminal still there", [](const ScratchDir&) {},
       [](const Pane& p) { p.Signal("HUP"); }, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const char* name : {".pid", ".exit-code", ".before", ".after", "Kavlen2.dat"}) {
      chmod((dir / name).c_str(), 0644);
      unlink((dir / name).c_str());
    }
    c.prepare(dir);
    Pane pane(dir, "stty -g > .before\n" + hold + "\necho $? > .exit-code\nstty -g > .after");
    ASSERT_TRUE(pane.WaitForText("Creating dat file", 30)) << pane.Text();
    c.act(pane);
    pane.Release();
    ASSERT_EQ(pane.ExitCode(30), c.exitCode) << pane.Text();
    const std::string before = pane.Wait(".before", 5);
    ASSERT_FALSE(before.empty());
    EXPECT_EQ(pane.Wait(".after", 5), before);
    if (c.newArchive)
      EXPECT_NE(dir.Read("Kavlen2.dat"), "the old archive");
    else
      EXPECT_EQ(dir.Read("Kavlen2.dat"), "the old archive");
  }
}

TEST_F(LiveScreenTest, AHangUpNeitherStopsNorSpoilsTheRun) {
  ScratchDir dir;
  const std::string picture = Prepare(dir);
  const std::string expected = testing_support::ReadFileIfPresent(dir / "HOLD.SHP");
  {
    Pane pane(dir, Repacker("HOLD.SHP", "C.UTF-8", 0));
    ASSERT_TRUE(pane.WaitForText("Creating dat file", 30)) << pane.Text();
    // The pane's terminal goes away while the run waits; every later write fails.
  }
  dir.Write(".released", "xxx");
  const std::string archive = dir / "Kavlen2.dat";
  struct stat st {};
  // The run's end: the new archive in place and, a moment later, the temporary file gone.
  for (int i = 0; i < 500 && (stat(archive.c_str(), &st) != 0 || dir.Has("$Kavlen2.tmp")); ++i)
    Sleep(20);
  ASSERT_EQ(stat(archive.c_str(), &st), 0) << "the run did not reach its end";
  const std::string bytes = dir.Read("Kavlen2.dat");
  EXPECT_NE(bytes.find(std::string(100, 'h') + std::string(50, 'b')), std::string::npos);
  EXPECT_FALSE(dir.Has("$Kavlen2.tmp"));
}

TEST_F(LiveScreenTest, ANarrowTerminalGetsThePictureCutToItsWidth) {
  ScratchDir dir;
  const std::string picture = Prepare(dir);
  Pane pane(dir, Repacker() + "\necho $? > .exit-code", 79, 24);
  ASSERT_EQ(pane.ExitCode(30), 0) << pane.Text();
  ExpectShows(pane, CutTo(picture, 79));
  EXPECT_EQ(Lines(pane.Text())[0], "╔" + testing_support::Repeat("═", 78));
}

TEST_F(LiveScreenTest, AnAsciiLocaleGetsTheLineDrawingSetAndAPlainPicture) {
  ScratchDir dir;
  Prepare(dir);
  // The picture, through a pipe.
  testing_support::RunOptions options;
  options.env = {"LC_ALL=C"};
  const testing_support::RunResult run = Repack(dir, options);
  ASSERT_EQ(run.exitCode, 0);
  const std::string rule = "+" + std::string(78, '=') + "+";
  EXPECT_EQ(Lines(run.out)[0], rule);
  EXPECT_EQ(Lines(run.out)[1].front(), '|');
  EXPECT_EQ(Lines(run.out)[3], rule);
  for (unsigned char c : run.out) ASSERT_LT(c, 0x80) << "a byte outside ASCII in " << run.out;
  // Which locales count as UTF-8, also ones this host does not have installed (their names say).
  struct Case {
    std::vector<std::string> env;
    bool utf8;
  } locales[] = {
      {{"LC_ALL=C.UTF-8"}, true},
      {{"LC_ALL=POSIX"}, false},
      {{"LC_ALL=", "LC_CTYPE=C", "LANG=C.UTF-8"}, false},
      {{"LC_ALL=", "LANG=C.UTF-8"}, true},
      {{"LC_ALL=xx_YY.UTF-8"}, true},
      {{"LC_ALL=xx_YY.utf8@euro"}, true},
      {{"LC_ALL=xx_YY.ISO-8859-1"}, false},
  };
  for (const Case& c : locales) {
    ASSERT_EQ(unlink((dir / "Kavlen2.dat").c_str()), 0);
    options.env = c.env;
    const std::string first = Lines(Repack(dir, options).out)[0];
    EXPECT_EQ(first, c.utf8 ? "╔" + testing_support::Repeat("═", 78) + "╗" : rule) << c.env.back();
  }
  // The live display in a pane: the same frame, from the line-drawing set.
  ASSERT_EQ(unlink((dir / "Kavlen2.dat").c_str()), 0);
  Pane pane(dir, Repacker("", "C") + "\necho $? > .exit-code");
  ASSERT_EQ(pane.ExitCode(30), 0) << pane.Text();
  // tmux shows the cells of the line-drawing set by their letters, and marks them when asked
  // for attributes too: l q k for the top corners and line, x for the sides, m j below.
  const std::vector<std::string> shown = Lines(pane.Text());
  ASSERT_GE(shown.size(), 11u);
  EXPECT_EQ(shown[0], "l" + std::string(78, 'q') + "k");
  EXPECT_EQ(shown[1].front(), 'x');
  EXPECT_EQ(shown[1].back(), 'x');
  EXPECT_EQ(shown[3], "m" + std::string(78, 'q') + "j");
  EXPECT_EQ(shown[10], "All done.... A new Kavlen2.dat was created.");
  const std::vector<std::string> marked = Lines(pane.Tmux("capture-pane -p -e -t run"));
  ASSERT_GE(marked.size(), 4u);
  EXPECT_NE(marked[0].find("\x0el" + std::string(78, 'q') + "k"), std::string::npos) << marked[0];
  EXPECT_NE(marked[1].find("x\x0f Ver 1.01"), std::string::npos) << marked[1];
}

}  // namespace
