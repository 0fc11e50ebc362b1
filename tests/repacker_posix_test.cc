// The built repacker against what only Linux gives: a pending SIGINT at start and a small
// mounted disk.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/programs.h"
#include "tests/support/repacker_screen.h"
#include "tests/support/small_disk.h"
#include "tests/support/test_support.h"

namespace {

using testing_support::ListOf;
using testing_support::PictureWithTitle;
using testing_support::RunOptions;
using testing_support::RunResult;
using testing_support::ScratchDir;
using testing_support::SmallDisk;

using testing_support::Repack;

// The break is already pending when the program starts. The exact screen shows that it takes
// effect at the first console line, with ^C on the row below and no later step begun.
TEST(RepackerPosixTest, BreakAtStartEndsWith255AndTheOldArchiveStays) {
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

// The sizes decide the outcome: the old archive and the member take 100 KiB each of the 256 KiB
// disk, so at most 56 KiB is left and a new archive holding the member cannot fit beside the old
// one. Raising the disk size or shrinking the member would let the run succeed.
TEST(RepackerPosixTest, FullDiskStopsWith101AndTheOldArchiveStays) {
  ScratchDir outer;
  SmallDisk disk(outer, "size=256k");
  if (!disk.mounted())
    GTEST_SKIP() << "cannot mount a small tmpfs here (" << disk.reason()
                 << "); the file-size-limit tests cover full disks instead";
  const std::string& mountPoint = disk.path();
  const std::string member(100 * 1024, 'm');
  testing_support::WriteFile(mountPoint + "/M.SHP", member);
  testing_support::WriteFile(mountPoint + "/filelst.txt", ListOf({"M.SHP"}));
  const std::string old(100 * 1024, 'o');
  testing_support::WriteFile(mountPoint + "/Kavlen2.dat", old);
  RunResult r = Repack(mountPoint);
  EXPECT_EQ(r.exitCode, 101);
  EXPECT_TRUE(r.out.ends_with("Creating dat file...........\nRuntime error 101 at 0029:001E.\r\n")) << r.out;
  // All 102400 old bytes are compared, so a run that truncated or partly overwrote the archive
  // before the disk filled would fail here.
  EXPECT_EQ(testing_support::ReadFile(mountPoint + "/Kavlen2.dat"), old);
}

}  // namespace
