// The display thread on a terminal of its own (a pty, in a child process): a terminal that
// stops reading holds up neither the run nor the last frame's exactness, and an exception that
// nothing catches leaves the terminal's modes and cursor as they were.
#include "pc/display.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <thread>

#include "pc/video.h"
#include "tests/support/vterm_screen.h"

namespace {

[[noreturn]] void Throw() { throw std::bad_alloc(); }

// Ends the program as an exception that escapes a function that may not throw does.
[[noreturn]] void ThrowWhereNothingCatches() noexcept { Throw(); }

bool SameModes(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag &&
         std::equal(std::begin(a.c_cc), std::end(a.c_cc), std::begin(b.c_cc));
}

// Reads what the child's terminal got, for up to `ms`.
void Drain(int master, std::string& out, int ms) {
  pollfd wait{master, POLLIN, 0};
  while (poll(&wait, 1, ms) > 0) {
    char buffer[4096];
    const ssize_t got = read(master, buffer, sizeof buffer);
    if (got <= 0) return;
    out.append(buffer, static_cast<std::size_t>(got));
    ms = 20;
  }
}

// A pty of 80 x 25 whose slave end becomes the controlling terminal and standard streams of a
// child that shows its screen on it.
struct Pty {
  int master = -1, slave = -1;
  Pty() {
    winsize size{};
    size.ws_col = 80;
    size.ws_row = 25;
    if (openpty(&master, &slave, nullptr, nullptr, &size) != 0) ADD_FAILURE() << "no pty";
  }
  ~Pty() {
    close(master);
    close(slave);
  }
  // In the child: the pty is its terminal, and the display starts on it.
  void BecomeTerminalAndStartDisplay() const {
    close(master);
    setsid();
    ioctl(slave, TIOCSCTTY, 0);
    for (int fd = 0; fd <= 2; ++fd) dup2(slave, fd);
    setenv("TERM", "screen", 1);
    setenv("LC_ALL", "C.UTF-8", 1);
    unsetenv("COLORTERM");
    pc::ResetVideo();
    pc::DisplayStart();
  }
};

void Fill(std::uint8_t ch) {
  auto lock = pc::LockScreen();  // the display thread reads the cells meanwhile
  for (int i = 0; i < pc::kCells; ++i) pc::ActiveTextMemory()[2 * i] = ch;
}

TEST(DisplayThreadTest, ATerminalThatStopsReadingHoldsUpNeitherTheRunNorTheLastFrame) {
  Pty pty;
  int done[2];
  ASSERT_EQ(pipe(done), 0);
  constexpr int kChanges = 300;
  const pid_t child = fork();
  if (child == 0) {
    close(done[0]);
    pty.BecomeTerminalAndStartDisplay();
    // Each change redraws every cell: far more than the terminal holds unread.
    for (int i = 0; i < kChanges; ++i) {
      Fill(static_cast<std::uint8_t>('A' + i % 26));
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (write(done[1], "d", 1) != 1) _exit(3);
    pc::DisplayFinish();  // the last frame waits for the terminal to read again
    _exit(0);
  }
  close(done[1]);
  // Nothing is read from the terminal until the run says it is through.
  pollfd wait{done[0], POLLIN, 0};
  const bool through = poll(&wait, 1, 20000) == 1;
  EXPECT_TRUE(through) << "the run waited for the terminal";
  std::string shown;
  int status = 0;
  for (int i = 0; i < 1000 && waitpid(child, &status, WNOHANG) == 0; ++i)
    Drain(pty.master, shown, 20);
  Drain(pty.master, shown, 50);
  close(done[0]);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  // Frames that the terminal could not take were not queued: fewer frames than changes, and
  // the last one shows the last change on every cell.
  std::size_t frames = 0;
  for (std::size_t at = shown.find("\x1b[?25l"); at != std::string::npos;
       at = shown.find("\x1b[?25l", at + 1))
    ++frames;
  EXPECT_LT(frames, static_cast<std::size_t>(kChanges));
  testing_support::Terminal terminal;
  terminal.Feed(shown);
  // Row 25 is drawn too, so the end leaves the cursor below it: the terminal moved up one row.
  const std::uint32_t last = 'A' + (kChanges - 1) % 26;
  for (int i = 0; i < pc::kCells; ++i)
    ASSERT_EQ(terminal.Char(i), i < pc::kCells - 80 ? last : 0u) << "cell " << i;
}

TEST(DisplayThreadTest, ASignalsBytesFollowTheFrameBeingWritten) {
  Pty pty;
  int started[2];
  ASSERT_EQ(pipe(started), 0);
  const pid_t child = fork();
  if (child == 0) {
    close(started[0]);
    pty.BecomeTerminalAndStartDisplay();
    // Frames of every cell, far more than the terminal holds unread: the display's thread
    // stands in a frame's write when the signal comes.
    for (int i = 0;; ++i) {
      Fill(static_cast<std::uint8_t>('A' + i % 26));
      if (i == 50 && write(started[1], "s", 1) != 1) _exit(3);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  close(started[1]);
  // The display runs and the terminal, read by no one, is full.
  pollfd wait{started[0], POLLIN, 0};
  EXPECT_EQ(poll(&wait, 1, 20000), 1) << "the display did not start";
  close(started[0]);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  kill(child, SIGTERM);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  std::string shown;
  int status = 0;
  for (int i = 0; i < 1000 && waitpid(child, &status, WNOHANG) == 0; ++i)
    Drain(pty.master, shown, 20);
  Drain(pty.master, shown, 50);
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
  // The terminal is left by the reset bytes, right behind a whole frame, which ends with the
  // cursor shown.
  const std::string leave = "\x1b[0m\x1b(B\x1b[?25h";
  ASSERT_TRUE(shown.ends_with(leave))
      << shown.substr(shown.size() - std::min<std::size_t>(shown.size(), 80));
  EXPECT_EQ(shown.find(leave), shown.size() - leave.size());
  EXPECT_TRUE(shown.substr(0, shown.size() - leave.size()).ends_with("\x1b[?25h"));
}

TEST(DisplayThreadTest, AnUncaughtExceptionLeavesTheTerminalAsItWas) {
  Pty pty;
  const int master = pty.master, slave = pty.slave;
  termios before{};
  ASSERT_EQ(tcgetattr(slave, &before), 0);
  ASSERT_TRUE(before.c_lflag & ECHO);
  int go[2];
  ASSERT_EQ(pipe(go), 0);

  const pid_t child = fork();
  if (child == 0) {
    close(go[1]);
    pty.BecomeTerminalAndStartDisplay();
    Fill('X');
    char byte;
    if (read(go[0], &byte, 1) != 1) _exit(3);
    ThrowWhereNothingCatches();
  }
  close(go[0]);
  std::string shown;
  termios during{};
  for (int i = 0; i < 100; ++i) {
    Drain(master, shown, 20);
    ASSERT_EQ(tcgetattr(slave, &during), 0);
    if (!(during.c_lflag & ECHO) && shown.find('X') != std::string::npos) break;
  }
  EXPECT_FALSE(during.c_lflag & ECHO) << "the display did not silence the echo";
  EXPECT_NE(shown.find('X'), std::string::npos) << "no frame showed the change";
  ASSERT_EQ(write(go[1], "g", 1), 1);
  int status = 0;
  for (int i = 0; i < 250 && waitpid(child, &status, WNOHANG) == 0; ++i) Drain(master, shown, 20);
  Drain(master, shown, 50);
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  EXPECT_EQ(WTERMSIG(status), SIGABRT);
  termios after{};
  ASSERT_EQ(tcgetattr(slave, &after), 0);
  EXPECT_TRUE(SameModes(after, before));
  // The cursor, hidden while a frame is drawn, is shown again after the last one.
  const std::size_t hidden = shown.rfind("\x1b[?25l");
  ASSERT_NE(hidden, std::string::npos);
  EXPECT_NE(shown.find("\x1b[?25h", hidden), std::string::npos);
  close(go[1]);
}

}  // namespace
