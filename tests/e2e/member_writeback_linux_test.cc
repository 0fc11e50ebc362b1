// The members' writeback begun while the unpacker still writes them: through the archive's
// handle, on a file system that writes to a disk, and ended before the list's own flush, which
// alone vouches for the members and must still see any failure of the disk since the list began.
#include <gtest/gtest.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/programs.h"
#include "tests/support/test_support.h"

namespace {

using testing_support::BuildArchive;
using testing_support::ListOf;

// Each file system flush of the run, every thread's, by the name of the file it went through:
// its start and its end in the order the trace saw them.
struct Flush {
  std::string through;
  std::size_t start = 0, end = 0;
};

struct Traced {
  std::vector<Flush> flushes;
  std::vector<std::string> begun;  // the files whose own writeback was begun, in order
};

Traced TracedFlushes(const std::string& dir) {
  const std::string trace = dir + "/.trace";
  const std::string command = "cd '" + dir +
                              "' && ASAN_OPTIONS=detect_leaks=0:"
                              "verify_asan_link_order=0 strace -f -qq -e trace=openat,syncfs,"
                              "sync_file_range "
                              "-o '" +
                              trace + "' '" + UNPACKER_PATH + "' >/dev/null";
  EXPECT_EQ(std::system(command.c_str()), 0);
  // A call of one thread that another's interrupts in the trace is split in two lines.
  static const std::regex open(R"re(^\d+ +openat\(AT_FDCWD, "([^"]*)",.*= (\d+)$)re");
  static const std::regex openBegun(
      R"re(^(\d+) +openat\(AT_FDCWD, "([^"]*)",.*<unfinished \.\.\.>$)re");
  static const std::regex openEnded(R"re(^(\d+) +<\.\.\. openat resumed>.*= (\d+)$)re");
  static const std::regex whole(R"re(^(\d+) +syncfs\((\d+)\) += 0$)re");
  static const std::regex begun(R"re(^(\d+) +syncfs\((\d+) <unfinished \.\.\.>$)re");
  static const std::regex ended(R"re(^(\d+) +<\.\.\. syncfs resumed>\) += 0$)re");
  static const std::regex range(R"re(^\d+ +sync_file_range\((\d+), )re");
  // Descriptor to the name last opened under it: the archive and the list stay open, and a
  // member's writeback is begun while its file is open.
  std::map<std::string, std::string> names;
  std::map<std::string, std::string> opening;     // thread to the name its open under way opens
  std::map<std::string, std::size_t> unfinished;  // thread to its flush under way
  Traced traced;
  std::vector<Flush>& flushes = traced.flushes;
  std::istringstream lines(testing_support::ReadFile(trace));
  std::remove(trace.c_str());
  std::smatch m;
  std::size_t at = 0;
  for (std::string line; std::getline(lines, line); ++at) {
    if (std::regex_match(line, m, open)) {
      names[m[2]] = m[1];
    } else if (std::regex_match(line, m, openBegun)) {
      opening[m[1]] = m[2];
    } else if (std::regex_match(line, m, openEnded) && opening.count(m[1])) {
      names[m[2]] = opening[m[1]];
      opening.erase(m[1]);
    } else if (std::regex_match(line, m, whole)) {
      flushes.push_back({names[m[2]], at, at});
    } else if (std::regex_match(line, m, begun)) {
      unfinished[m[1]] = flushes.size();
      flushes.push_back({names[m[2]], at, 0});
    } else if (std::regex_match(line, m, ended) && unfinished.count(m[1])) {
      flushes[unfinished[m[1]]].end = at;
      unfinished.erase(m[1]);
    } else if (std::regex_search(line, m, range)) {
      traced.begun.push_back(names[m[1]]);
    }
  }
  return traced;
}

// What the directory's file system is: one that writes to a disk of the kernel's, one that keeps
// its files in memory, or another (no expectation of a head start there).
enum class Medium { kDisk, kMemory, kOther };

Medium MediumOf(const std::string& dir) {
  struct statfs info;
  if (statfs(dir.c_str(), &info) != 0) return Medium::kOther;
  switch (static_cast<unsigned long>(info.f_type)) {
    case 0xEF53:
    case 0x58465342:
    case 0x9123683E:
      return Medium::kDisk;  // ext2-4, XFS, Btrfs
    case 0x01021994:
      return Medium::kMemory;  // tmpfs
    default:
      return Medium::kOther;
  }
}

TEST(MemberWritebackTest, EndsBeforeTheListsOwnFlushWhichGoesThroughTheList) {
  if (std::system("command -v strace >/dev/null 2>&1") != 0) GTEST_SKIP() << "no strace";
  // Enough members for two writebacks on the way, and two large ones among them, whose own
  // writeback is begun as soon as they are copied; a small one's never is.
  testing_support::Members members;
  std::vector<std::string> names;
  for (int i = 0; i < 4200; ++i) {
    names.push_back("M" + std::to_string(i));
    const std::size_t size = i == 7 || i == 3000 ? 300 << 10 : 1;
    members.emplace_back(names.back(), std::string(size, static_cast<char>('a' + i % 26)));
  }
  const std::string archive = BuildArchive(members);
  testing_support::ScratchDir onDisk;
  std::vector<std::string> places = {onDisk.path()};
  char inMemory[] = "/dev/shm/kavlen-test-XXXXXX";
  if (MediumOf("/dev/shm") == Medium::kMemory && mkdtemp(inMemory) != nullptr)
    places.push_back(inMemory);
  for (const std::string& dir : places) {
    SCOPED_TRACE(dir);
    testing_support::WriteFile(dir + "/Kavlen2.dat", archive);
    const Traced traced = TracedFlushes(dir);
    const std::vector<Flush>& flushes = traced.flushes;
    ASSERT_FALSE(flushes.empty());
    const Flush& last = flushes.back();
    EXPECT_EQ(last.through, "$filelst.txt.new");
    std::size_t ahead = 0;
    for (std::size_t i = 0; i + 1 < flushes.size(); ++i) {
      EXPECT_EQ(flushes[i].through, "Kavlen2.dat");
      EXPECT_NE(flushes[i].end, 0u) << "a writeback never ended";
      EXPECT_LT(flushes[i].end, last.start) << "a writeback outlived the list's flush";
      ++ahead;
    }
    const Medium medium = MediumOf(dir);
    if (medium == Medium::kDisk) {
      EXPECT_GE(ahead, 1u);
      EXPECT_EQ(traced.begun, (std::vector<std::string>{"M7", "M3000"}));
    } else if (medium == Medium::kMemory) {
      EXPECT_EQ(ahead, 0u);
      EXPECT_TRUE(traced.begun.empty());
    }
    EXPECT_EQ(testing_support::ReadFile(dir + "/filelst.txt"), ListOf(names));
    EXPECT_EQ(testing_support::ReadFile(dir + "/M4199"), std::string(1, 'a' + 4199 % 26));
    EXPECT_EQ(testing_support::ReadFile(dir + "/M3000"), std::string(300 << 10, 'a' + 3000 % 26));
  }
  if (places.size() > 1) testing_support::RemoveTree(inMemory);
}

}  // namespace
