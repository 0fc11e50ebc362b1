// The terminal display left by an exception that nothing catches: a child process with a
// terminal of its own (a pty) starts the display, which silences the echo, and then ends by
// std::terminate. Its terminal must have its modes back and the cursor shown.
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <new>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "platform/display.h"
#include "platform/video.h"

namespace {

// Ends the program as an exception that escapes a function that may not throw does.
[[noreturn]] void ThrowWhereNothingCatches() noexcept {
  throw std::bad_alloc();
}

bool SameModes(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::equal(std::begin(a.c_cc), std::end(a.c_cc), std::begin(b.c_cc));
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

TEST(DisplayExitTest, AnUncaughtExceptionLeavesTheTerminalAsItWas) {
  int master = -1, slave = -1;
  winsize size{};
  size.ws_col = 80;
  size.ws_row = 25;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, &size), 0);
  termios before{};
  ASSERT_EQ(tcgetattr(slave, &before), 0);
  ASSERT_TRUE(before.c_lflag & ECHO);
  int go[2];
  ASSERT_EQ(pipe(go), 0);

  const pid_t child = fork();
  if (child == 0) {
    close(master);
    close(go[1]);
    setsid();
    ioctl(slave, TIOCSCTTY, 0);
    for (int fd = 0; fd <= 2; ++fd) dup2(slave, fd);
    setenv("TERM", "screen", 1);
    setenv("LC_ALL", "C.UTF-8", 1);
    platform::ResetVideo();
    platform::DisplayStart();
    {
      auto lock = platform::LockScreen();  // the display thread reads the cells meanwhile
      platform::ActiveTextMemory()[0] = 'X';
    }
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
  close(master);
  close(slave);
}

}  // namespace
