// The members' writer thread on a tmpfs, where it writes ahead of the pass: every member handed
// over written whole and in order; at a failure that member's unfinished file and the members
// after it gone, but only files the run made; nothing left behind when the run ends without
// waiting for it.
#include <gtest/gtest.h>
#include <sys/vfs.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "files/directory.h"
#include "files/safe_create.h"
#include "tests/support/in_scratch_dir.h"
#include "tests/support/test_support.h"
#include "unpacker/member_writeback.h"
#include "unpacker/member_writer.h"
#include "unpacker/member_writing.h"

namespace {

using testing_support::ReadFile;
using testing_support::WriteFile;

class MemberWriterTest : public testing_support::InScratchDir {
 protected:
  void SetUp() override {
    InScratchDir::SetUp();
    struct statfs info;
    char pattern[] = "/dev/shm/kavlen-writer-XXXXXX";
    if (statfs("/dev/shm", &info) != 0 || info.f_type != 0x01021994 || mkdtemp(pattern) == nullptr)
      GTEST_SKIP() << "no tmpfs at /dev/shm";
    memory_ = pattern;
    WorkIn(memory_);
  }
  void TearDown() override {
    InScratchDir::TearDown();
    if (!memory_.empty()) testing_support::RemoveTree(memory_);
  }

  // An archive's bytes, member i being `sizes[i]` bytes of its own letter; opened as the run
  // opens it.
  void MakeArchive(const std::vector<std::size_t>& sizes) {
    std::string bytes;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
      offsets_.push_back(static_cast<std::int64_t>(bytes.size()));
      bytes += Bytes(i, sizes[i]);
    }
    offsets_.push_back(static_cast<std::int64_t>(bytes.size()));
    WriteFile("Kavlen2.dat", bytes);
    ASSERT_EQ(host::Open("Kavlen2.dat", host::kRead, archive_.file), 0);
  }
  static std::string Bytes(std::size_t i, std::size_t size) {
    return std::string(size, static_cast<char>('a' + i % 26));
  }
  static std::string Name(std::size_t i) { return "M" + std::to_string(i); }

  // Member i's file made as the pass makes it, and handed over.
  void Hand(unpacker::MemberWriter& writer, std::size_t i, unsigned access = host::kWrite) {
    files::Created fresh;
    files::CreateRule rule;
    rule.readToo = access == (host::kRead | host::kWrite);
    ASSERT_TRUE(unpacker::CreateFreshMember(directory(), Name(i), rule, fresh));
    if (access == host::kRead) {  // a file the writer cannot write
      host::CloseQuietly(fresh.file);
      ASSERT_EQ(host::Open(fresh.spelling, host::kRead, fresh.file), 0);
    }
    ASSERT_TRUE(writer.Hand(static_cast<std::int32_t>(i), fresh.file, fresh.spelling, offsets_[i],
                            offsets_[i + 1]));
  }

  unpacker::Archive archive_;
  std::vector<std::int64_t> offsets_;
  std::string memory_;
};

TEST_F(MemberWriterTest, WritesEveryMemberHandedOverWholeSmallAndLarge) {
  // Small ones from the archive's block, large ones copied in the kernel, a window's worth and
  // more, so that the pass waits for room.
  std::vector<std::size_t> sizes;
  for (std::size_t i = 0; i < 300; ++i) sizes.push_back(i % 50 == 7 ? (3u << 20) + i : i % 200);
  MakeArchive(sizes);
  unpacker::MemberWriteback writeback(archive_.file);
  unpacker::MemberWriter writer(directory(), archive_, writeback);
  ASSERT_TRUE(writer.Ahead());
  for (std::size_t i = 0; i < sizes.size(); ++i) Hand(writer, i);
  unpacker::MemberWriter::Failure failure;
  ASSERT_TRUE(writer.Settle(failure)) << failure.index << ": " << failure.write.why;
  EXPECT_EQ(writer.Done(), 300);
  for (std::size_t i = 0; i < sizes.size(); ++i)
    ASSERT_EQ(ReadFile(Name(i)), Bytes(i, sizes[i])) << i;
  archive_.Close();
}

TEST_F(MemberWriterTest, AFailedWriteRemovesItsFileAndTheFilesMadeAfterItButNoOneElses) {
  // A file of someone else's takes the name of a member made ahead, or of the failing one
  // itself, while the files wait for the writer.
  for (std::size_t taken : {6, 2}) {
    SCOPED_TRACE(taken);
    for (const auto& entry : std::filesystem::directory_iterator("."))
      std::filesystem::remove(entry.path());
    WorkIn(memory_);
    offsets_.clear();
    MakeArchive(std::vector<std::size_t>(10, 100));
    {
      unpacker::MemberWriteback writeback(archive_.file);
      unpacker::MemberWriter writer(directory(), archive_, writeback);
      ASSERT_TRUE(writer.Ahead());
      // Fewer than wake the writer: all ten are made before it writes the first.
      Hand(writer, 0);
      Hand(writer, 1);
      Hand(writer, 2, host::kRead);
      for (std::size_t i = 3; i < 10; ++i) Hand(writer, i);
      WriteFile("other", "not the run's");
      ASSERT_EQ(host::RenameReplacing("other", Name(taken)), 0);

      unpacker::MemberWriter::Failure failure;
      ASSERT_FALSE(writer.Settle(failure));
      EXPECT_EQ(failure.index, 2);
      EXPECT_EQ(failure.spelling, "M2");
      EXPECT_EQ(failure.write.error, EBADF);
      EXPECT_EQ(failure.write.why, host::Describe(EBADF));
      EXPECT_EQ(failure.left,
                taken == 2 ? unpacker::Unfinished::kNotOurs : unpacker::Unfinished::kRemoved);
      EXPECT_EQ(writer.Done(), 2);
    }
    EXPECT_EQ(ReadFile("M0"), Bytes(0, 100));
    EXPECT_EQ(ReadFile("M1"), Bytes(1, 100));
    EXPECT_EQ(ReadFile(Name(taken)), "not the run's");
    for (std::size_t i = 2; i < 10; ++i) {
      if (i == taken) continue;
      EXPECT_FALSE(std::filesystem::exists(Name(i))) << i;
    }
    archive_.Close();
  }
}

TEST_F(MemberWriterTest, ARunThatEndsWithoutWaitingLeavesNoneOfTheFilesMadeAhead) {
  MakeArchive(std::vector<std::size_t>(5, 10));
  {
    unpacker::MemberWriteback writeback(archive_.file);
    unpacker::MemberWriter writer(directory(), archive_, writeback);
    ASSERT_TRUE(writer.Ahead());
    for (std::size_t i = 0; i < 5; ++i) Hand(writer, i);
    EXPECT_EQ(writer.Done(), 0);
  }
  for (std::size_t i = 0; i < 5; ++i) EXPECT_FALSE(std::filesystem::exists(Name(i))) << i;
  archive_.Close();
}

}  // namespace
