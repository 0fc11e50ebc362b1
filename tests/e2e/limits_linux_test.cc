// Both built programs under tight process limits: little memory, few open files. Every run
// ends with one of the codes the programs document, never by a signal, and loses nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/programs.h"
#include "tests/support/test_support.h"

namespace {

using testing_support::BuildArchive;
using testing_support::ListOf;
using testing_support::Members;
using testing_support::RunOptions;
using testing_support::RunResult;
using testing_support::ScratchDir;

// Beyond the first batch of 256 names, so that the passes start workers to look ahead.
constexpr int kMembers = 600;

Members SomeMembers(int count = kMembers) {
  Members members;
  for (int i = 0; i < count; ++i)
    members.push_back({"M" + std::to_string(i) + ".SHP", std::string(i % 200, 'a' + i % 26)});
  return members;
}

// The members as files of `dir` and the list that names them, for a repack.
void WriteForRepack(const ScratchDir& dir, const Members& members) {
  std::vector<std::string> names;
  for (const auto& [name, bytes] : members) {
    dir.Write(name, bytes);
    names.push_back(name);
  }
  dir.Write("filelst.txt", ListOf(names));
}

// The limits to try: in small steps across the start-up of the C++ runtime and the first
// allocations, where a failure can come at any point, then the usual sizes.
std::vector<long> MemoryLimits() {
  std::vector<long> limits;
  for (long k = 4 << 10; k < 8 << 10; k += 64) limits.push_back(k << 10);
  for (long m : {8, 12, 16, 24, 32, 48, 64, 96, 128}) limits.push_back(m << 20);
  return limits;
}

// The dynamic loader's own failure, before any code of the program runs (its libraries or its
// threads' data cannot be mapped): 127, which neither program ever gives, and nothing written.
bool LoaderFailed(const RunResult& r) {
  return r.exitCode == 127 && r.out.empty() && !r.err.starts_with("unpacker: ");
}

bool SkippedUnderSanitizers() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  return true;  // their shadow memory cannot live within a limit on the address space
#else
  return false;
#endif
}

TEST(LimitsTest, RepackerWithLittleMemoryStopsWith8OrSucceedsAndKeepsTheOldArchive) {
  if (SkippedUnderSanitizers()) GTEST_SKIP() << "no address-space limit under the sanitizers";
  const Members members = SomeMembers();
  ScratchDir dir;
  WriteForRepack(dir, members);
  int stops = 0, explained = 0, done = 0;
  for (long limit : MemoryLimits()) {
    SCOPED_TRACE(std::to_string(limit >> 10) + " KiB");
    dir.Write("Kavlen2.dat", "the old archive");
    RunOptions options;
    options.memoryLimit = limit;
    const RunResult r = testing_support::Repack(dir, options);
    if (LoaderFailed(r)) continue;
    if (r.exitCode == 8) {
      ++stops;
      EXPECT_TRUE(r.out.ends_with(".\r\n") &&
                  r.out.find("Runtime error 008 at 0001:00") != std::string::npos)
          << r.out;
      EXPECT_EQ(dir.Read("Kavlen2.dat"), "the old archive");
      EXPECT_FALSE(dir.Has("$Kavlen2.dat.new")) << "a new archive begun goes with the stop";
      // Only a stop before the run could set memory aside has no room left to explain itself.
      if (r.out.find("0001:003A") == std::string::npos) {
        EXPECT_NE(r.err.find("repacker: there was not enough memory for the run"),
                  std::string::npos)
            << r.err;
        ++explained;
      }
      continue;
    }
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    ++done;
    EXPECT_EQ(dir.Read("Kavlen2.dat"), BuildArchive(members));
  }
  for (const auto& [name, bytes] : members) ASSERT_EQ(dir.Read(name), bytes);
  // Both ends of the range were met: a stop for want of memory, and whole runs.
  EXPECT_GT(stops, 0);
  EXPECT_GT(explained, 0);
  EXPECT_GT(done, 0);
}

TEST(LimitsTest, UnpackerWithLittleMemorySaysSoWith3OrSucceedsAndKeepsTheArchive) {
  if (SkippedUnderSanitizers()) GTEST_SKIP() << "no address-space limit under the sanitizers";
  // Its memory does not grow with the members: a few show it, each run's flush costs little.
  const Members members = SomeMembers(20);
  const std::string archive = BuildArchive(members);
  int stops = 0, done = 0;
  for (long limit : MemoryLimits()) {
    SCOPED_TRACE(std::to_string(limit >> 10) + " KiB");
    ScratchDir dir;
    dir.Write("Kavlen2.dat", archive);
    RunOptions options;
    options.memoryLimit = limit;
    const RunResult r = testing_support::Unpack(dir, options);
    if (LoaderFailed(r)) continue;
    EXPECT_EQ(dir.Read("Kavlen2.dat"), archive);
    if (r.exitCode == 3) {
      ++stops;
      EXPECT_NE(r.err.find("unpacker: not enough memory to go on\n"
                           "unpacker: Kavlen2.dat is unchanged, and no filelst.txt was written\n"
                           "unpacker: free some memory and run the unpacker again\n"),
                std::string::npos)
          << r.err;
      EXPECT_FALSE(dir.Has("filelst.txt"));
      continue;
    }
    ASSERT_EQ(r.exitCode, 0) << r.err;
    ++done;
    for (const auto& [name, bytes] : members) ASSERT_EQ(dir.Read(name), bytes) << name;
  }
  EXPECT_GT(stops, 0);
  EXPECT_GT(done, 0);
}

// From no descriptor beyond the standard streams up: too many open files is 4 wherever it is
// met, never a listed file "Missing" or "vanished" (1, 2).
TEST(LimitsTest, FewOpenFilesGiveFourOrAWholeRun) {
  if (SkippedUnderSanitizers()) GTEST_SKIP() << "the sanitizers open files of their own";
  const Members members = SomeMembers();
  ScratchDir repack;
  WriteForRepack(repack, members);
  const std::string archive = BuildArchive(members);
  // The unpacker holds a handle or two at a time whatever the count.
  const Members few = SomeMembers(20);
  const std::string small = BuildArchive(few);
  for (long limit = 3; limit <= 10; ++limit) {
    SCOPED_TRACE(std::to_string(limit) + " open files");
    repack.Write("Kavlen2.dat", "the old archive");
    RunOptions options;
    options.openFileLimit = limit;
    const RunResult r = testing_support::Repack(repack, options);
    if (!LoaderFailed(r)) {
      if (r.exitCode == 4) {
        EXPECT_TRUE(r.out.find("Runtime error 004 at ") != std::string::npos) << r.out;
        EXPECT_NE(r.err.find("(too many open files)\nrepacker: the old Kavlen2.dat is kept as it "
                             "was\n"),
                  std::string::npos)
            << r.err;
        EXPECT_NE(r.err.find("\nrepacker: raise the limit (ulimit -n) or close other programs, "
                             "and run again\n"),
                  std::string::npos)
            << r.err;
        EXPECT_EQ(repack.Read("Kavlen2.dat"), "the old archive");
      } else {
        ASSERT_EQ(r.exitCode, 0) << r.out;
        EXPECT_EQ(repack.Read("Kavlen2.dat"), archive);
      }
    }
    ScratchDir unpack;
    unpack.Write("Kavlen2.dat", small);
    const RunResult u = testing_support::Unpack(unpack, options);
    if (LoaderFailed(u)) continue;
    EXPECT_EQ(unpack.Read("Kavlen2.dat"), small);
    if (u.exitCode == 0) {
      for (const auto& [name, bytes] : few) ASSERT_EQ(unpack.Read(name), bytes) << name;
      continue;
    }
    // Each file it could not open or create is named, with the reason.
    EXPECT_EQ(u.exitCode, 3) << u.err;
    EXPECT_NE(u.err.find(": Too many open files"), std::string::npos) << u.err;
  }
}

}  // namespace
