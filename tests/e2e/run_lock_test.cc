// One run at a time in a directory: a directory another run holds locked is left as it is, with
// each program's answer, and a released lock leaves nothing behind.
#include <gtest/gtest.h>

#include <string>

#include "host/files.h"
#include "tests/support/repacker_screen.h"
#include "tests/support/test_support.h"

namespace {

using testing_support::BuildArchive;
using testing_support::HostLines;
using testing_support::ListOf;
using testing_support::PictureWithTitle;
using testing_support::RunResult;
using testing_support::ScratchDir;

// The lock another run would hold, taken by the test itself.
class HeldLock {
 public:
  explicit HeldLock(const ScratchDir& dir) { error_ = host::LockDirectory(dir.path(), lock_); }
  ~HeldLock() { Release(); }
  void Release() {
    if (lock_ != host::kNoFile) host::CloseQuietly(lock_);
    lock_ = host::kNoFile;
  }
  host::SystemError error() const { return error_; }

 private:
  host::FileHandle lock_ = host::kNoFile;
  host::SystemError error_ = 0;
};

TEST(RunLockTest, ALockedDirectoryIsLeftAsItIsAndFreedItRunsAsEver) {
  ScratchDir dir;
  const testing_support::Members members = {{"A.SHP", "aaa"}, {"B.SHP", "b"}};
  dir.Write("Kavlen2.dat", BuildArchive(members));
  dir.Write("A.SHP", "changed");
  dir.Write("B.SHP", "b");
  dir.Write("filelst.txt", ListOf({"A.SHP", "B.SHP"}));
  const std::string before = dir.Snapshot();
  HeldLock held(dir);
  ASSERT_EQ(held.error(), 0) << host::Describe(held.error());

  RunResult unpacked = testing_support::Run(UNPACKER_PATH, {}, dir.path());
  EXPECT_EQ(unpacked.exitCode, 3);
  EXPECT_EQ(unpacked.err,
            HostLines("unpacker: another unpacker or repacker is at work in this directory\n"
                      "unpacker: it holds the directory locked; nothing was unpacked\n"
                      "unpacker: wait for it to end and run again\n"));
  EXPECT_EQ(unpacked.out, "");
  EXPECT_EQ(dir.Snapshot(), before);

  RunResult repacked = testing_support::Run(REPACKER_PATH, {}, dir.path());
  EXPECT_EQ(repacked.exitCode, 5);
  EXPECT_EQ(repacked.out, PictureWithTitle({}) + "Runtime error 005 at 0001:0046.\r\n");
  EXPECT_EQ(dir.Snapshot(), before);

  held.Release();
  EXPECT_EQ(testing_support::Run(REPACKER_PATH, {}, dir.path()).exitCode, 0);
  EXPECT_EQ(dir.Read("Kavlen2.dat"), BuildArchive({{"A.SHP", "changed"}, {"B.SHP", "b"}}));
  EXPECT_EQ(testing_support::Run(UNPACKER_PATH, {}, dir.path()).exitCode, 0);
  EXPECT_EQ(dir.Read("A.SHP"), "changed");
  // Nothing of either run's lock stays behind, and the lock is free again.
  EXPECT_EQ(dir.Names(),
            (std::vector<std::string>{"A.SHP", "B.SHP", "Kavlen2.dat", "filelst.txt"}));
  HeldLock again(dir);
  EXPECT_EQ(again.error(), 0);
}

}  // namespace
