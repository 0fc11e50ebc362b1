// The built programs while their input changes under them: the repacker's list saved anew and
// members written to, the unpacker's archive cut short and a member's file linked elsewhere,
// each change made while a preloaded stand-in (slow_calls) holds the run at a chosen call. No
// run may end with 0 beside an archive, or a list, that holds anything but the files as they
// were.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/programs.h"
#include "tests/support/test_support.h"

namespace {

using testing_support::Le32;
using testing_support::ListOf;
using testing_support::RawEntry;
using testing_support::RunOptions;
using testing_support::RunResult;
using testing_support::ScratchDir;

// Whether the kernel copies between two files in `dir` itself, as the repacker's copy of a large
// member asks it to; else `why` says why not.
bool KernelCopyWorksIn(const ScratchDir& dir, std::string& why) {
  dir.Write(".copy-from", "x");
  dir.Write(".copy-to", "");
  const int from = open((dir / ".copy-from").c_str(), O_RDONLY);
  const int to = open((dir / ".copy-to").c_str(), O_WRONLY);
  const ssize_t copied = copy_file_range(from, nullptr, to, nullptr, 1, 0);
  why = copied == 1 ? "" : copied < 0 ? std::strerror(errno) : "nothing was copied";
  close(from);
  close(to);
  testing_support::RemoveFile(dir / ".copy-from");
  testing_support::RemoveFile(dir / ".copy-to");
  return copied == 1;
}

long SizeOf(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1;
}

// Runs the repacker (or `program`) held at its `at`th held call; `change` runs while it waits
// there, and then the run goes on. False in `reached` when the run ended without coming there.
RunResult RunHeld(const ScratchDir& dir, std::vector<std::string> env, int at,
                  const std::function<void()>& change, bool& reached,
                  const char* program = REPACKER_PATH) {
  const std::string release = dir / ".release", held = dir / ".held";
  testing_support::WriteFile(release, std::string(at - 1, 'r'));
  testing_support::RemoveFile(held);
  env.insert(env.end(), {"LD_PRELOAD=" SLOW_CALLS_PATH, "KAVLEN_HOLD_FILE=" + release,
                         "KAVLEN_HELD_FILE=" + held, "ASAN_OPTIONS=verify_asan_link_order=0"});
  std::atomic<bool> ended{false};
  reached = false;
  std::thread changer([&] {
    // Polls for the program's own sign that it waits: no time is guessed.
    while (!ended.load() && SizeOf(held) < at) usleep(1000);
    if (ended.load()) return;
    reached = true;
    change();
    testing_support::WriteFile(release, std::string(1000, 'r'));
  });
  RunOptions options;
  options.env = env;
  RunResult r = testing_support::Run(program, dir.path(), options);
  ended = true;
  changer.join();
  return r;
}

class ChangedInputTest : public testing::Test {
 public:
  void SetUp() override {
    dir_.Write("A.SHP", std::string(100, 'a'));
    dir_.Write("B.SHP", std::string(50, 'b'));
    dir_.Write("filelst.txt", ListOf({"A.SHP", "B.SHP"}));
    dir_.Write("Kavlen2.dat", kOld);
  }
  // An editor's save: the new list under a name of its own, renamed over the old one.
  void SaveList(const std::vector<std::string>& names) {
    dir_.Write("filelst.txt.new", ListOf(names));
    ASSERT_TRUE(testing_support::RenameFile(dir_ / "filelst.txt.new", dir_ / "filelst.txt"));
  }
  void WriteListInPlace(const std::vector<std::string>& names) {
    FILE* f = std::fopen((dir_ / "filelst.txt").c_str(), "r+b");
    ASSERT_NE(f, nullptr);
    const std::string bytes = ListOf(names);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
  const std::string kOld = "the old archive";
  ScratchDir dir_;
};

// The check looks at B.SHP by its status and the copy opens it; the list is opened by the check,
// the names pass, the offsets pass and the copy, in that order. The list is changed while the
// run waits in the check's look at B.SHP or in the copy's opening of the list.
TEST_F(ChangedInputTest, ListChangedBetweenPassesStopsWith100AndTheOldArchiveStays) {
  const std::vector<std::string> inTheCheck = {"KAVLEN_HOLD_SUFFIX=B.SHP", "KAVLEN_COUNT_LOOKS=1"};
  const std::vector<std::string> beforeTheCopy = {"KAVLEN_HOLD_SUFFIX=filelst.txt"};
  struct Case {
    const char* what;
    std::vector<std::string> hold;
    int at;  // the held call
    std::function<void(ChangedInputTest&)> change;
    int code;
    std::string line;
  } cases[] = {
      {"nothing changed", {"KAVLEN_HOLD_SUFFIX=B.SHP"}, 1, [](ChangedInputTest&) {}, 0, ""},
      {"lines swapped by a save during the checks", inTheCheck, 1,
       [](ChangedInputTest& t) {
         t.SaveList({"B.SHP", "A.SHP"});
       },
       100, "Runtime error 100 at 0020:00A5.\r\n"},
      {"a line dropped by a save during the checks", inTheCheck, 1,
       [](ChangedInputTest& t) { t.SaveList({"A.SHP"}); }, 100,
       "Runtime error 100 at 0020:00A5.\r\n"},
      {"lines swapped by a save before the copy", beforeTheCopy, 4,
       [](ChangedInputTest& t) {
         t.SaveList({"B.SHP", "A.SHP"});
       },
       100, "Runtime error 100 at 0028:006A.\r\n"},
      {"lines swapped in place before the copy", beforeTheCopy, 4,
       [](ChangedInputTest& t) {
         t.WriteListInPlace({"B.SHP", "A.SHP"});
       },
       100, "Runtime error 100 at 0028:006A.\r\n"},
      {"a line added before the copy", beforeTheCopy, 4,
       [](ChangedInputTest& t) {
         t.SaveList({"A.SHP", "B.SHP", "A.SHP"});
       },
       100, "Runtime error 100 at 0028:0078.\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    bool reached = false;
    const RunResult r = RunHeld(
        dir_, c.hold, c.at, [&] { c.change(*this); }, reached);
    ASSERT_TRUE(reached);
    EXPECT_EQ(r.exitCode, c.code) << r.out;
    if (c.code == 0) {
      EXPECT_EQ(dir_.Read("Kavlen2.dat"), Le32(3) + RawEntry(55, "A.SHP") + RawEntry(155, "B.SHP") +
                                              RawEntry(205, "") + std::string(100, 'a') +
                                              std::string(50, 'b'));
      continue;
    }
    EXPECT_TRUE(r.out.ends_with(c.line)) << r.out;
    EXPECT_EQ(dir_.Read("Kavlen2.dat"), kOld);
    EXPECT_EQ(dir_.Read("A.SHP"), std::string(100, 'a'));
    EXPECT_EQ(dir_.Read("B.SHP"), std::string(50, 'b'));
  }
}

// A large member goes through the in-kernel copy in blocks of 8 MiB; the run is held between
// its first two blocks (the first held copy is the directory's) and the member changed there.
TEST_F(ChangedInputTest, MemberChangedDuringItsCopyStopsWith100AndTheOldArchiveStays) {
  constexpr long kBig = 20l << 20;
  struct Case {
    const char* what;
    std::function<void(const std::string& path)> change;
    int code;
  } cases[] = {
      {"nothing changed", [](const std::string&) {}, 0},
      {"a byte already copied changed in place",
       [](const std::string& path) {
         FILE* f = std::fopen(path.c_str(), "r+b");
         std::fseek(f, 10, SEEK_SET);
         std::fputc('X', f);
         std::fclose(f);
       },
       100},
      {"grown at its end",
       [](const std::string& path) {
         FILE* f = std::fopen(path.c_str(), "ab");
         std::fputc('X', f);
         std::fclose(f);
       },
       100},
      // The copy reads on by its handle: only the file's status tells that its name went.
      {"removed", [](const std::string& path) { std::filesystem::remove(path); }, 100},
      {"replaced by a file of the same bytes",
       [](const std::string& path) {
         std::filesystem::rename(path, path + ".old");
         std::filesystem::copy_file(path + ".old", path);
       },
       100},
      {"made read-only",
       [](const std::string& path) {
         std::filesystem::permissions(path, std::filesystem::perms::owner_write,
                                      std::filesystem::perm_options::remove);
       },
       100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    const std::string big(kBig, 'g');
    dir_.Write("BIG.SHP", big);
    dir_.Write("filelst.txt", ListOf({"A.SHP", "BIG.SHP", "B.SHP"}));
    bool reached = false;
    const RunResult r = RunHeld(
        dir_, {"KAVLEN_HOLD_COPY=1"}, 3, [&] { c.change(dir_ / "BIG.SHP"); }, reached);
    const std::string whole = std::string(100, 'a') + big + std::string(50, 'b');
    if (!reached) {
      // Nothing was changed, so the run must have made the whole archive; and only a host
      // without the in-kernel copy may let it pass the hold by.
      ASSERT_EQ(r.exitCode, 0) << "the run ended before its hold: " << r.out;
      ASSERT_EQ(dir_.Read("Kavlen2.dat").substr(4 + 17 * 4), whole);
      std::string why;
      ASSERT_FALSE(KernelCopyWorksIn(dir_, why)) << "the in-kernel copy works here, yet the run "
                                                    "never waited in its second block";
      GTEST_SKIP() << "the kernel copies no file here (" << why << "): the copy takes its buffer";
    }
    EXPECT_EQ(r.exitCode, c.code) << r.out;
    if (c.code == 0) {
      EXPECT_EQ(dir_.Read("Kavlen2.dat").substr(4 + 17 * 4), whole);
      continue;
    }
    EXPECT_TRUE(r.out.ends_with("Runtime error 100 at 0028:0086.\r\n")) << r.out;
    EXPECT_EQ(dir_.Read("Kavlen2.dat"), kOld);
  }
}

// A small member is read ahead by a look-ahead worker; the file is saved anew, longer, while the
// worker reads it (held in its read). The worker leaves it to the pass, which finds its size
// changed since its offset was computed.
TEST_F(ChangedInputTest, SmallMemberChangedWhileAWorkerReadsItStopsWith100) {
  cpu_set_t cores;
  if (sched_getaffinity(0, sizeof cores, &cores) != 0 || CPU_COUNT(&cores) < 2)
    GTEST_SKIP() << "one core only: the copy reads ahead on no worker here";
  // The list's first 256 names are the pass's own; the workers read the ones after.
  std::vector<std::string> names;
  for (int i = 0; i < 300; ++i) {
    names.push_back("M" + std::to_string(i) + ".SHP");
    dir_.Write(names.back(), std::string(10, 'm'));
  }
  dir_.Write("filelst.txt", ListOf(names));
  bool reached = false;
  const RunResult r = RunHeld(
      dir_, {"KAVLEN_HOLD_READ_SUFFIX=/M280.SHP"}, 1,
      [&] { dir_.Write("M280.SHP", std::string(20, 'X')); }, reached);
  ASSERT_TRUE(reached) << r.out;
  EXPECT_EQ(r.exitCode, 100) << r.out;
  EXPECT_TRUE(r.out.ends_with("Runtime error 100 at 0028:0096.\r\n")) << r.out;
  EXPECT_EQ(dir_.Read("Kavlen2.dat"), kOld);
}

// The unpacker's archive cut short by another program while the unpacker waits to create a
// member: the member it then copies, large or small, ends early. The run fails there; no list
// vouches for a short member.
TEST_F(ChangedInputTest, AnArchiveCutShortDuringAnUnpackFailsWithoutAList) {
  const std::string a(100, 'a'), big(300 << 10, 'b'), c(100, 'c');
  const std::string archive =
      testing_support::BuildArchive({{"A.SHP", a}, {"B.SHP", big}, {"C.SHP", c}});
  const std::size_t bigStart = 4 + 4 * 17 + a.size();
  struct Case {
    const char* what;
    const char* held;  // the member whose create waits while the archive is cut
    std::size_t cut;   // the archive's length after the cut
    const char* member;
  } cases[] = {
      // Past the members' read-ahead block, which starts at A.
      {"within a large member", "B.SHP", bigStart + 1000, "B.SHP\" (entry 1)"},
      {"within a small member", "C.SHP", bigStart + big.size() + 50, "C.SHP\" (entry 2)"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    ScratchDir dir;
    dir.Write("Kavlen2.dat", archive);
    bool reached = false;
    const auto cut = [&] {
      ASSERT_TRUE(testing_support::ResizeFile(dir / "Kavlen2.dat", static_cast<long long>(k.cut)));
    };
    const RunResult r =
        RunHeld(dir, {std::string("KAVLEN_HOLD_SUFFIX=") + k.held}, 1, cut, reached, UNPACKER_PATH);
    ASSERT_TRUE(reached) << r.err;
    EXPECT_EQ(r.exitCode, 3) << r.err;
    EXPECT_NE(r.err.find(std::string("cannot write \"") + k.member + ": the archive ended early"),
              std::string::npos)
        << r.err;
    EXPECT_FALSE(dir.Has("filelst.txt"));
    EXPECT_FALSE(dir.Has("$filelst.txt.new"));
    EXPECT_EQ(dir.Read("A.SHP"), a);
  }
}

// A member's file that gains a second name (here its case variant, a hard link) between the
// unpacker's look at it and its open is not written: the bytes under the other name stay the
// user's, and no list is written over them.
TEST_F(ChangedInputTest, AMembersFileThatGainsANameWhileItIsOpenedIsLeftAlone) {
  ScratchDir dir;
  dir.Write("Kavlen2.dat", testing_support::BuildArchive({{"A.SHP", "new a"}, {"B.SHP", "new b"}}));
  dir.Write("A.SHP", "the user's a");
  bool reached = false;
  const RunResult r = RunHeld(
      dir, {"KAVLEN_HOLD_SUFFIX=A.SHP"}, 1,
      [&] { ASSERT_TRUE(testing_support::MakeHardLink(dir / "A.SHP", dir / "a.shp")); }, reached,
      UNPACKER_PATH);
  ASSERT_TRUE(reached) << r.err;
  EXPECT_EQ(r.exitCode, 3) << r.err;
  EXPECT_NE(r.err.find("\"A.SHP\" (entry 0)"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("it gained another name while it was opened"), std::string::npos) << r.err;
  EXPECT_EQ(dir.Read("a.shp"), "the user's a");
  EXPECT_EQ(dir.Read("A.SHP"), "the user's a");
  EXPECT_EQ(dir.Read("B.SHP"), "new b");
  EXPECT_FALSE(dir.Has("filelst.txt"));  // no list names a file whose bytes are not its member's
}

}  // namespace
