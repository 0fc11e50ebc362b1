// A helper thread's body that fails for want of memory (its bad_alloc thrown through the
// helpers' test hook): the run meets what it threw and stops as it does for want of memory of its
// own, the unpacker with 3, the repacker with 8 at the step it is in, in their usual words, with
// the user's files as they were, and never by an abort. Each run goes in a child process of its
// own, so that the hook and the run's state stay there.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "host/cores.h"
#include "host/files.h"
#include "host/threads.h"
#include "host/volumes.h"
#include "repacker/driver.h"
#include "tests/support/test_support.h"
#include "unpacker/unpack_run.h"

namespace {

using testing_support::ScratchDir;

// In the child: the helper whose body throws; for the display, whether the copy's workers have
// begun and whether the display has thrown.
std::string failing;
std::atomic<bool> lookAheadBegun{false}, displayThrew{false};

void WaitFor(const std::atomic<bool>& flag) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!flag.load() && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void FailingHelper(const char* name, host::HelperMoment moment) {
  const std::string helper = name;
  // The display fails once the copy's workers have begun, and they wait for that: the pass waits
  // for them, so that the run meets the display's failure in the copy, at the copy's place.
  if (failing == "display" && helper == "look-ahead") {
    lookAheadBegun.store(true);
    WaitFor(displayThrew);
    return;
  }
  if (helper != failing) return;
  if (moment == host::HelperMoment::kThrew) {
    displayThrew.store(true);
    return;
  }
  if (helper == "display") WaitFor(lookAheadBegun);
  throw std::bad_alloc();
}

// The snapshot of `dir` but for the temporary file that a stop in the copy leaves to the next
// repack.
std::string UsersFiles(const ScratchDir& dir) {
  std::string all = dir.Snapshot();
  if (all.starts_with("$Kavlen2.tmp ")) all.erase(0, all.find('\n') + 1);
  return all;
}

struct Ended {
  int status = 0;
  std::string out, err;
};

// Runs `run` in a child in `dir` with `helper`'s body failing; its standard output is a
// terminal of 80 x 25 where `onTerminal`, else a file, and its standard error a file.
Ended RunFailing(const ScratchDir& dir, const std::string& helper, bool onTerminal,
                 const std::function<int()>& run) {
  ScratchDir logs;
  int master = -1, slave = -1;
  if (onTerminal) {
    winsize size{};
    size.ws_col = 80;
    size.ws_row = 25;
    if (openpty(&master, &slave, nullptr, nullptr, &size) != 0) ADD_FAILURE() << "no pty";
  }
  const pid_t child = fork();
  if (child == 0) {
    if (chdir(dir.path().c_str()) != 0) _exit(120);
    const int out =
        onTerminal ? slave : open((logs / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open((logs / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (onTerminal) {
      close(master);
      setsid();
      ioctl(slave, TIOCSCTTY, 0);
      dup2(slave, STDIN_FILENO);
      setenv("TERM", "xterm", 1);
      setenv("LC_ALL", "C.UTF-8", 1);
    }
    dup2(out, STDOUT_FILENO);
    dup2(err, STDERR_FILENO);
    failing = helper;
    host::SetHelperHook(FailingHelper);
    _exit(run());
  }
  Ended ended;
  if (onTerminal) {
    close(slave);
    // The terminal read meanwhile, so that no frame waits for room.
    char buffer[4096];
    for (pollfd wait{master, POLLIN, 0}; poll(&wait, 1, 20000) > 0;) {
      const ssize_t got = read(master, buffer, sizeof buffer);
      if (got <= 0) break;
      ended.out.append(buffer, static_cast<std::size_t>(got));
    }
    close(master);
  }
  waitpid(child, &ended.status, 0);
  if (!onTerminal) ended.out = logs.Read("out");
  ended.err = logs.Read("err");
  return ended;
}

int Unpack() {
  char name[] = "unpacker";
  char* argv[] = {name, nullptr};
  return unpacker::RunUnpacker(1, argv);
}

// The writer writes ahead where writing fills only memory first, and the writeback starts past
// its first 2,048 members; both start only where they gain, which the scratch directory's file
// system decides.
TEST(HelperThreadsTest, TheUnpackersHelpersFailingEndItAsNoMemoryDoes) {
  testing_support::Members members;
  for (int i = 0; i < 2100; ++i)
    members.emplace_back("T" + std::to_string(i), std::string(1 + i % 50, 'a' + i % 26));
  const std::string archive = testing_support::BuildArchive(members);
  for (const char* helper : {"writer", "writeback"}) {
    SCOPED_TRACE(helper);
    ScratchDir dir;
    dir.Write("Kavlen2.dat", archive);
    dir.Write("filelst.txt", "OLD.SHP\r\n");
    host::FileHandle file = host::kNoFile;
    ASSERT_EQ(host::Open(dir / "Kavlen2.dat", host::kRead, file), 0);
    const bool starts = std::string(helper) == "writer" ? host::WritingAheadPays(file)
                                                        : host::WritebackAheadPays(file);
    ASSERT_EQ(host::Close(file), 0);
    if (!starts) {
      GTEST_SKIP() << "the " << helper << " gains nothing on this file system: none starts";
    }
    const Ended ended = RunFailing(dir, helper, false, Unpack);
    ASSERT_TRUE(WIFEXITED(ended.status)) << "ended by signal " << WTERMSIG(ended.status);
    EXPECT_EQ(WEXITSTATUS(ended.status), 3);
    EXPECT_TRUE(
        ended.err.ends_with("unpacker: not enough memory to go on\n"
                            "unpacker: Kavlen2.dat is unchanged, and no filelst.txt was written\n"
                            "unpacker: free some memory and run the unpacker again\n"))
        << ended.err;
    // The old list went before the first member, as in every run; no new one stands.
    EXPECT_EQ(dir.Read("Kavlen2.dat"), archive);
    EXPECT_FALSE(dir.Has("filelst.txt"));
    EXPECT_FALSE(dir.Has("$filelst.txt.new"));
    // The writer's members, handed over and never written, are taken away again; the
    // writeback's failure is met once every member is written.
    if (std::string(helper) == "writer")
      EXPECT_FALSE(dir.Has("T2099"));
    else
      EXPECT_EQ(dir.Read("T2099"), members.back().second);
  }
}

// The look-ahead's workers start in the check and in the copy, on 2 cores and more, past the
// list's first 256 names; the display on a terminal; the name index's reading where names do
// not fold.
TEST(HelperThreadsTest, TheRepackersHelpersFailingStopItWithNoMemory) {
  if (host::UsableCores() < 2) GTEST_SKIP() << "one core: the look-ahead starts no worker";
  ScratchDir dir;
  std::vector<std::string> names;
  for (int i = 0; i < 600; ++i) {
    names.push_back("F" + std::to_string(i) + ".SHP");
    dir.Write(names.back(), std::string(i % 40, static_cast<char>('a' + i % 26)));
  }
  dir.Write("filelst.txt", testing_support::ListOf(names));
  dir.Write("Kavlen2.dat", "the old archive");
  const std::string before = dir.Snapshot();
  const std::string cause =
      "repacker: there was not enough memory for the run (a limit, or a full machine)\n"
      "repacker: the old Kavlen2.dat is kept as it was\n";
  const std::string todo = "repacker: free memory or raise the limit (ulimit -v) and run again\n";
  const std::string copyLeft =
      "repacker: $Kavlen2.dat.new was removed; $Kavlen2.tmp goes with the next repack\n";
  // The name index's reading begins in the checks, and the header's create is the first to wait
  // for it; the display fails in the copy (FailingHelper).
  struct Case {
    const char* helper;
    const char* place;
    std::string err;
  } cases[] = {{"look-ahead", "0001:005E", cause + copyLeft + todo},
               {"display", "0001:005E", cause + copyLeft + todo},
               {"name index", "0001:0054", cause + todo},
               // The check's workers, which look at the files by their status: the stop comes
               // before anything is written.
               {"check's look-ahead", "0001:004F", cause + todo}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.helper);
    const bool onTerminal = std::string(c.helper) == "display";
    const Ended ended = RunFailing(dir, c.helper, onTerminal, repacker::RunRepacker);
    ASSERT_TRUE(WIFEXITED(ended.status)) << "ended by signal " << WTERMSIG(ended.status);
    EXPECT_EQ(WEXITSTATUS(ended.status), 8);
    // On the terminal the picture shows the end, the stop's line below it.
    const std::string stop = std::string("Runtime error 008 at ") + c.place + ".";
    EXPECT_NE(ended.out.find(stop), std::string::npos)
        << ended.out.substr(ended.out.size() > 80 ? ended.out.size() - 80 : 0);
    EXPECT_EQ(ended.err, c.err);
    EXPECT_TRUE(UsersFiles(dir) == before);
  }
}

}  // namespace
