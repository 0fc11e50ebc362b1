// Signals in the programs' first instant, before any file is touched: strace gives the signal
// as one of the first calls of main returns, so that the handlers and ignores must stand (or the
// signal wait for them) from main's first instruction. Ctrl-C ends the repacker with 255 and
// the unpacker by its clean break; a hang-up is ignored, except by the unpacker whose listing
// goes to the terminal that hung up.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/programs.h"
#include "tests/support/repacker_screen.h"
#include "tests/support/test_support.h"

namespace {

using testing_support::BuildArchive;
using testing_support::ListOf;
using testing_support::PictureWithTitle;
using testing_support::ScratchDir;

// strace is there and may trace this test's children (a container may forbid it).
bool StraceWorks() { return std::system("strace -qq -o /dev/null true >/dev/null 2>&1") == 0; }
constexpr char kNoStrace[] = "strace cannot trace here: not installed, or tracing is not allowed";

// The first calls each program makes in main, before anything else: the check of the standard
// descriptors, and whether standard output is a terminal.
constexpr const char* kFirstCalls[] = {"fcntl", "ioctl"};

struct Traced {
  int status = 0;   // the wait status
  std::string out;  // standard output and, on a terminal, standard error with it
  std::string err;
};

// Runs `program` in `dir` under strace, which gives it `signal` as its first `call` returns.
// Standard output and standard error go to files, or both to a pseudo-terminal.
Traced SignalAtFirst(const char* program, const ScratchDir& dir, const char* call, int signal,
                     bool onTerminal = false) {
  ScratchDir streams;
  const std::string inject =
      std::string("inject=") + call + ":signal=" + std::to_string(signal) + ":when=1";
  const auto start = [&] {
    if (chdir(dir.path().c_str()) != 0) _exit(126);
    if (!onTerminal) {
      const int in = open("/dev/null", O_RDONLY);
      const int out = open((streams / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int err = open((streams / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (in < 0 || out < 0 || err < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0)
        _exit(126);
    }
    const rlimit noCore{0, 0};  // SIGQUIT's default action leaves no core in the directory
    setrlimit(RLIMIT_CORE, &noCore);
    setenv("TERM", "dumb", 1);
    setenv("LC_ALL", "C.UTF-8", 1);
    // LeakSanitizer cannot look at a traced program; the sanitizer build leaves it out here.
    setenv("ASAN_OPTIONS", "detect_leaks=0:verify_asan_link_order=0", 1);
    execlp("strace", "strace", "-qq", "-o", "/dev/null", "-e", inject.c_str(), program,
           static_cast<char*>(nullptr));
    _exit(127);
  };
  Traced traced;
  pid_t pid;
  if (onTerminal) {
    int terminal = -1;
    pid = forkpty(&terminal, nullptr, nullptr, nullptr);
    if (pid == 0) start();
    char buffer[4096];
    for (ssize_t n; (n = read(terminal, buffer, sizeof buffer)) > 0;)
      traced.out.append(buffer, static_cast<std::size_t>(n));
    close(terminal);
  } else {
    pid = fork();
    if (pid == 0) start();
  }
  waitpid(pid, &traced.status, 0);
  if (!onTerminal) {
    traced.out = streams.Read("out");
    traced.err = streams.Read("err");
  }
  return traced;
}

TEST(SignalsAtStartTest, TheRepackerEndsAsPromisedFromItsFirstInstruction) {
  if (!StraceWorks()) GTEST_SKIP() << kNoStrace;
  const std::string oldArchive = BuildArchive({{"OLD.SHP", "old"}});
  for (const char* call : kFirstCalls) {
    for (int signal : {SIGINT, SIGHUP, SIGTERM, SIGQUIT}) {
      SCOPED_TRACE(std::string(call) + " " + strsignal(signal));
      ScratchDir dir;
      dir.Write("A.SHP", "a");
      dir.Write("filelst.txt", ListOf({"A.SHP"}));
      dir.Write("Kavlen2.dat", oldArchive);
      const std::string before = dir.Snapshot();
      const Traced r = SignalAtFirst(REPACKER_PATH, dir, call, signal);
      if (signal == SIGHUP) {
        ASSERT_TRUE(WIFEXITED(r.status)) << r.status;
        EXPECT_EQ(WEXITSTATUS(r.status), 0) << r.err;
        EXPECT_EQ(dir.Read("Kavlen2.dat"), BuildArchive({{"A.SHP", "a"}}));
        EXPECT_NE(r.out.find("All done...."), std::string::npos) << r.out;
        continue;
      }
      if (signal == SIGINT) {
        ASSERT_TRUE(WIFEXITED(r.status)) << r.status;
        EXPECT_EQ(WEXITSTATUS(r.status), 255);
        EXPECT_EQ(r.out, PictureWithTitle({"", "Checking list integrity.....", "^C"}));
      } else {
        // Before the screen starts nothing is drawn and nothing touched: the default end.
        ASSERT_TRUE(WIFSIGNALED(r.status)) << r.status;
        EXPECT_EQ(WTERMSIG(r.status), signal);
      }
      EXPECT_EQ(dir.Snapshot(), before);
    }
  }
}

TEST(SignalsAtStartTest, TheUnpackerBreaksOffCleanlyFromItsFirstInstruction) {
  if (!StraceWorks()) GTEST_SKIP() << kNoStrace;
  const std::string archive = BuildArchive({{"A.SHP", "a"}, {"B.SHP", "b"}});
  for (const char* call : kFirstCalls) {
    for (int signal : {SIGINT, SIGHUP, SIGTERM, SIGQUIT}) {
      SCOPED_TRACE(std::string(call) + " " + strsignal(signal));
      ScratchDir dir;
      dir.Write("Kavlen2.dat", archive);
      dir.Write("filelst.txt", "the old list\r\n");
      const std::string before = dir.Snapshot();
      const Traced r = SignalAtFirst(UNPACKER_PATH, dir, call, signal);
      if (signal == SIGHUP) {  // the listing goes to a file: the run goes on to its end
        ASSERT_TRUE(WIFEXITED(r.status)) << r.status;
        EXPECT_EQ(WEXITSTATUS(r.status), 0) << r.err;
        EXPECT_EQ(dir.Read("B.SHP"), "b");
        EXPECT_EQ(dir.Read("filelst.txt"), ListOf({"A.SHP", "B.SHP"}));
        continue;
      }
      ASSERT_TRUE(WIFSIGNALED(r.status)) << r.status;
      EXPECT_EQ(WTERMSIG(r.status), signal);
      EXPECT_EQ(r.err, "unpacker: broken off by SIG" + std::string(sigabbrev_np(signal)) +
                           " before any member was written\nunpacker: nothing was changed\n");
      EXPECT_EQ(dir.Snapshot(), before);
    }
  }
}

// With the listing on the terminal that hangs up, a hang-up at once is a break like Ctrl-C.
TEST(SignalsAtStartTest, AHangUpOfTheUnpackersTerminalAtOnceBreaksItOff) {
  if (!StraceWorks()) GTEST_SKIP() << kNoStrace;
  for (const char* call : kFirstCalls) {
    SCOPED_TRACE(call);
    ScratchDir dir;
    dir.Write("Kavlen2.dat", BuildArchive({{"A.SHP", "a"}}));
    const std::string before = dir.Snapshot();
    const Traced r = SignalAtFirst(UNPACKER_PATH, dir, call, SIGHUP, true);
    ASSERT_TRUE(WIFSIGNALED(r.status)) << r.status << " " << r.out;
    EXPECT_EQ(WTERMSIG(r.status), SIGHUP);
    EXPECT_NE(r.out.find("unpacker: broken off by SIGHUP before any member was written"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(dir.Snapshot(), before);
  }
}

}  // namespace
