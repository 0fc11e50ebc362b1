// The built repacker against what only Linux gives: a pending SIGINT at start and a small
// mounted disk.
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/repacker_screen.h"
#include "tests/support/test_support.h"

namespace {

using testing_support::ListOf;
using testing_support::PictureWithTitle;
using testing_support::RunOptions;
using testing_support::RunResult;
using testing_support::ScratchDir;

RunResult Repack(const ScratchDir& dir, RunOptions options = {}) {
  return testing_support::Run(REPACKER_PATH, dir.path(), options);
}

TEST(RepackerTest, BreakAtStartEndsWith255AndTheOldArchiveStays) {
  ScratchDir dir;
  dir.Write("A.SHP", "a");
  dir.Write("filelst.txt", ListOf({"A.SHP"}));
  dir.Write("Kavlen2.dat", "old");
  RunOptions options;
  options.interruptAtStart = true;
  RunResult r = Repack(dir, options);
  EXPECT_EQ(r.exitCode, 255);
  EXPECT_EQ(r.out, PictureWithTitle({"", "Checking list integrity.....", "^C"}));
  EXPECT_EQ(dir.Read("Kavlen2.dat"), "old");
}

TEST(RepackerTest, FullDiskStopsWith101AndTheOldArchiveStays) {
  ScratchDir outer;
  const std::string mountPoint = outer / "disk";
  ASSERT_EQ(mkdir(mountPoint.c_str(), 0755), 0);
  if (mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=256k") != 0)
    GTEST_SKIP() << "cannot mount a small tmpfs here (" << std::strerror(errno)
                 << "); the file-size-limit tests cover full disks instead";
  struct Unmount {
    std::string path;
    ~Unmount() { umount2(path.c_str(), MNT_DETACH); }
  } unmount{mountPoint};
  const std::string member(100 * 1024, 'm');
  testing_support::WriteFile(mountPoint + "/M.SHP", member);
  testing_support::WriteFile(mountPoint + "/filelst.txt", ListOf({"M.SHP"}));
  const std::string old(100 * 1024, 'o');
  testing_support::WriteFile(mountPoint + "/Kavlen2.dat", old);
  RunResult r = testing_support::Run(REPACKER_PATH, mountPoint, RunOptions{});
  EXPECT_EQ(r.exitCode, 101);
  EXPECT_TRUE(r.out.ends_with("Creating dat file...........\nRuntime error 101 at 0029:001E.\r\n")) << r.out;
  EXPECT_EQ(testing_support::ReadFile(mountPoint + "/Kavlen2.dat"), old);
}

// A worker thread that cannot be started is done without: whichever thread creation fails first,
// the run ends as with every thread, with the same archive.
TEST(RepackerTest, ThreadsThatCannotStartLeaveTheArchiveAsItIs) {
  ScratchDir dir;
  std::vector<std::string> names;
  for (int i = 0; i < 3000; ++i) {
    names.push_back("T" + std::to_string(i) + ".SHP");
    // Mostly small members, which the copy's workers read, and now and then a large one.
    dir.Write(names.back(), std::string(i % 500 == 7 ? 70000 + i : i % 61, static_cast<char>(i)));
  }
  dir.Write("filelst.txt", ListOf(names));
  const RunResult all = testing_support::Run(REPACKER_PATH, dir.path(), RunOptions{});
  ASSERT_EQ(all.exitCode, 0) << all.out;
  const std::string archive = dir.Read("Kavlen2.dat");
  for (int left : {0, 1, 2, 3, 5, 8, 15, 16, 17, 30, 40}) {
    testing_support::RemoveFile(dir / "Kavlen2.dat");
    RunOptions options;
    // The sanitizers' runtimes come first in a program built with them; the preload follows.
    options.env = {std::string("LD_PRELOAD=") + THREAD_LIMIT_PRELOAD,
                   "KAVLEN_THREADS_LEFT=" + std::to_string(left),
                   "ASAN_OPTIONS=verify_asan_link_order=0"};
    const RunResult r = testing_support::Run(REPACKER_PATH, dir.path(), options);
    EXPECT_EQ(r.exitCode, 0) << left << ": " << r.err;
    EXPECT_EQ(r.out, all.out) << left;
    EXPECT_EQ(dir.Read("Kavlen2.dat"), archive) << left;
  }
}

}  // namespace
