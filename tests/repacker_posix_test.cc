// The built repacker against what only Linux gives: a pending SIGINT at start, a small mounted
// disk, and links under its work names.
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/repacker_screen.h"
#include "tests/support/test_support.h"

namespace {

using testing_support::BuildArchive;
using testing_support::ListOf;
using testing_support::PictureWithTitle;
using testing_support::RunOptions;
using testing_support::RunResult;
using testing_support::ScratchDir;
using testing_support::SuccessRows;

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

// Entries a stopped run, a careless user or a hostile directory leaves under the repacker's work
// names. The old archive and every member survive; a link is never written through.
TEST(RepackerTest, WorkNamesAreNeverWrittenThroughLinksOrLeftovers) {
  const std::string a(100, 'a');
  const std::string expected = BuildArchive({{"A.SHP", a}});
  const std::string old = "the old archive";
  struct Case {
    const char* what;
    std::function<void(const ScratchDir&)> setUp;
    int exitCode;
    std::string errorLine;  // after the picture, when the run stops
  } cases[] = {
      {"the new archive's work name a symbolic link to the archive",
       [](const ScratchDir& d) { ASSERT_EQ(symlink("Kavlen2.dat", (d / "$Kavlen2.dat.new").c_str()), 0); }, 0, ""},
      {"the new archive's work name a hard link to the archive",
       [](const ScratchDir& d) {
         ASSERT_EQ(link((d / "Kavlen2.dat").c_str(), (d / "$Kavlen2.dat.new").c_str()), 0);
       },
       0, ""},
      {"the temporary file a symbolic link to a member",
       [](const ScratchDir& d) { ASSERT_EQ(symlink("A.SHP", (d / "$Kavlen2.tmp").c_str()), 0); }, 0, ""},
      {"the temporary file a hard link to a member",
       [](const ScratchDir& d) { ASSERT_EQ(link((d / "A.SHP").c_str(), (d / "$Kavlen2.tmp").c_str()), 0); }, 0, ""},
      {"a leftover new archive in another spelling, read-only",
       [](const ScratchDir& d) {
         d.Write("$KAVLEN2.DAT.NEW", "half a new archive");
         ASSERT_EQ(chmod((d / "$KAVLEN2.DAT.NEW").c_str(), 0444), 0);
       },
       0, ""},
      {"leftovers of both work files",
       [](const ScratchDir& d) {
         d.Write("$Kavlen2.tmp", "stale directory");
         d.Write("$Kavlen2.dat.new", "half a new archive");
         d.Write("$kavlen2.dat.NEW", "another half");
       },
       0, ""},
      {"a directory under the new archive's work name",
       [](const ScratchDir& d) { ASSERT_EQ(mkdir((d / "$Kavlen2.dat.new").c_str(), 0755), 0); }, 5,
       "Runtime error 005 at 0028:0038.\r\n"},
      {"a directory under the temporary file's name",
       [](const ScratchDir& d) { ASSERT_EQ(mkdir((d / "$Kavlen2.tmp").c_str(), 0755), 0); }, 5,
       "Runtime error 005 at 0020:0031.\r\n"},
      {"a read-only temporary file",
       [](const ScratchDir& d) {
         d.Write("$Kavlen2.tmp", "stale");
         ASSERT_EQ(chmod((d / "$Kavlen2.tmp").c_str(), 0444), 0);
       },
       5, "Runtime error 005 at 0020:0031.\r\n"},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    dir.Write("A.SHP", a);
    dir.Write("filelst.txt", ListOf({"A.SHP"}));
    dir.Write("Kavlen2.dat", old);
    c.setUp(dir);
    RunResult r = Repack(dir);
    EXPECT_EQ(r.exitCode, c.exitCode) << c.what << "\n" << r.out;
    EXPECT_EQ(dir.Read("A.SHP"), a) << c.what;
    struct stat st;
    ASSERT_EQ(lstat((dir / "Kavlen2.dat").c_str(), &st), 0) << c.what;
    EXPECT_TRUE(S_ISREG(st.st_mode)) << c.what;
    if (c.exitCode != 0) {
      EXPECT_TRUE(r.out.ends_with(c.errorLine)) << c.what << "\n" << r.out;
      EXPECT_EQ(dir.Read("Kavlen2.dat"), old) << c.what;
      continue;
    }
    EXPECT_EQ(r.out, PictureWithTitle(SuccessRows(1))) << c.what;
    EXPECT_EQ(dir.Read("Kavlen2.dat"), expected) << c.what;
    EXPECT_EQ(dir.Names(), (std::vector<std::string>{"A.SHP", "Kavlen2.dat", "filelst.txt"})) << c.what;
  }
}

}  // namespace
