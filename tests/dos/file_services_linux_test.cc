// The DOS numbers of failures that only the POSIX host gives here: real calls of the file
// services, failing for real, each with the number DOS gave a program for that fault.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include "dos/file_services.h"
#include "dos/file_sizes.h"
#include "tests/support/in_scratch_dir.h"
#include "tests/support/small_disk.h"
#include "tests/support/test_support.h"

namespace {

using testing_support::SmallDisk;

class HostPosixTest : public testing_support::InScratchDir {};

TEST_F(HostPosixTest, NoFreeDescriptorGivesFour) {
  dir_.Write("FILE", "data");
  dos::Handle h = dos::kNoHandle;
  // Taken before the limit: the undefined-behaviour checker needs a descriptor to look at an
  // object's type, and without one takes the fixture for a broken object.
  files::Directory& here = directory();
  const long previous = testing_support::LimitOpenFiles(0);
  ASSERT_GE(previous, 0);
  const std::uint16_t open = dos::Open(here, "FILE", dos::Access::kReadOnly, h);
  const std::uint16_t create = dos::Create(here, "NEW", h);
  testing_support::RestoreOpenFileLimit(previous);
  EXPECT_EQ(open, dos::kTooManyOpenFiles);
  EXPECT_EQ(create, dos::kTooManyOpenFiles);
  EXPECT_EQ(h, dos::kNoHandle);
}

// The check looks at a listed file by its status where the file's mode and owner settle what an
// open for reading would do, and opens it where they do not: either way its answer is the
// open's, for the owner without its read bit as for another owner's file (which root opens).
TEST_F(HostPosixTest, AListedFileLookedAtByStatusGetsTheOpensAnswerForEveryModeAndOwner) {
  const bool root = geteuid() == 0;
  const struct File {
    const char* name;
    mode_t mode;
    bool otherOwner;  // set up as root only
    bool told;        // the status alone tells
  } files[] = {
      {"RW", 0600, false, true},      {"R_ONLY", 0400, false, true},
      {"W_ONLY", 0200, false, false}, {"NONE", 0000, false, true},
      {"GROUP", 0260, false, false},  {"OTHER_RW", 0600, true, false},
      {"OTHER_R", 0444, true, true},  {"OTHER_NONE", 0200, true, false},
  };
  for (const File& f : files) {
    SCOPED_TRACE(f.name);
    if (f.otherOwner && !root) continue;  // only root gives a file away
    dir_.Write(f.name, "four");
    if (f.otherOwner) {
      ASSERT_EQ(chown(f.name, 65534, 65534), 0);
    }
    ASSERT_EQ(chmod(f.name, f.mode), 0);
    const dos::FileSize opened = dos::ProbeFileSize(directory(), f.name);
    const dos::FileSize looked = dos::ProbeListedFile(directory(), f.name);
    EXPECT_EQ(looked.size, opened.size);
    EXPECT_EQ(looked.openError == 0, opened.openError == 0);
    if (opened.size != -1) {
      EXPECT_EQ(looked.stamp, opened.stamp);
    }
    // A file without the owner's write bit is read-only whoever asks, and a file this process
    // owns with its read bit is opened by it: the status settles both without an open.
    std::uint16_t error = 0;
    dos::FileStamp stamp;
    EXPECT_EQ(dos::OpenTold(directory(), f.name, error, stamp), f.told);
  }
}

// The file-size limit stands for a full disk: the write stores what fits and gives 101.
TEST_F(HostPosixTest, AFileSizeLimitOnAWriteGives101) {
  dos::Handle h = dos::kNoHandle;
  ASSERT_EQ(dos::Create(directory(), "BIG", h), 0);
  rlimit before{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
  rlimit small = before;
  small.rlim_cur = 10;
  void (*action)(int) = signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  std::size_t written = 0;
  const std::uint16_t error = dos::Write(h, "twenty bytes of data", 20, written);
  setrlimit(RLIMIT_FSIZE, &before);
  signal(SIGXFSZ, action);
  EXPECT_EQ(error, dos::kDiskFull);
  EXPECT_EQ(written, 10u);
  EXPECT_EQ(dos::Close(h), 0);
  EXPECT_EQ(dir_.Read("BIG"), "twenty byt");
}

// On a full disk a write gives 101 but a create 5, as DOS answered a directory without room for
// one more name; a write-protected disk gives 150 to whatever would change it, and its files
// still open for reading and writing, as DOS opened them.
TEST_F(HostPosixTest, AFullOrWriteProtectedDiskGivesItsNumbers) {
  SmallDisk disk(dir_, "size=64k,nr_inodes=4");
  if (!disk.mounted()) GTEST_SKIP() << "cannot mount a small tmpfs here: " << disk.reason();
  WorkIn(disk.path());
  dos::Handle h = dos::kNoHandle;
  ASSERT_EQ(dos::Create(directory(), "A", h), 0);
  const std::string bytes(128 * 1024, 'a');
  std::size_t written = 0;
  EXPECT_EQ(dos::Write(h, bytes.data(), bytes.size(), written), dos::kDiskFull);
  EXPECT_LT(written, bytes.size());
  EXPECT_EQ(dos::Close(h), 0);
  // The root directory, "A", "B" and "C" take the four inodes there are.
  ASSERT_EQ(dos::Create(directory(), "B", h), 0);
  EXPECT_EQ(dos::Close(h), 0);
  ASSERT_EQ(dos::Create(directory(), "C", h), 0);
  EXPECT_EQ(dos::Close(h), 0);
  EXPECT_EQ(dos::Create(directory(), "D", h), dos::kAccessDenied);
  EXPECT_EQ(h, dos::kNoHandle);

  ASSERT_TRUE(disk.MakeReadOnly()) << std::strerror(errno);
  EXPECT_EQ(dos::Create(directory(), "E", h), dos::kWriteProtected);
  EXPECT_EQ(dos::Create(directory(), "B", h), dos::kWriteProtected);
  EXPECT_EQ(dos::Delete(directory(), "B"), dos::kWriteProtected);
  // The work file's rename over its real name, as the repacker puts its archive in place.
  ASSERT_EQ(dos::Open(directory(), "B", dos::Access::kReadOnly, h), 0);
  files::PutStep failed = files::PutStep::kFlush;
  EXPECT_EQ(dos::PutInPlace(directory(), h, "B", "C", {}, failed, {}), dos::kWriteProtected);
  EXPECT_EQ(failed, files::PutStep::kRename);
  ASSERT_EQ(dos::Open(directory(), "A", dos::Access::kReadWrite, h), 0);
  char first = 0;
  std::size_t got = 0;
  EXPECT_EQ(dos::Read(h, &first, 1, got), 0);
  EXPECT_EQ(first, 'a');
  EXPECT_EQ(dos::Close(h), 0);
  WorkIn(dir_.path());
}

}  // namespace
