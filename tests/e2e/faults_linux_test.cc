// Full disks, unwritable directories and odd files, for both programs: every fault ends with
// its message and exit code, and nothing of the user's is lost.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/held_run.h"
#include "tests/support/programs.h"
#include "tests/support/small_disk.h"
#include "tests/support/test_support.h"

namespace {

using testing_support::BuildArchive;
using testing_support::ListOf;
using testing_support::Repack;
using testing_support::RunOptions;
using testing_support::RunResult;
using testing_support::ScratchDir;
using testing_support::StoppedOnceThere;
using testing_support::Unpack;

using testing_support::SmallDisk;

TEST(FaultsTest, RepackerFullDiskAtEveryWriteStopsWith101AndKeepsTheOldArchive) {
  ScratchDir dir;
  const testing_support::Members members = {
      {"M1.SHP", std::string(70000, '1')}, {"M2.SHP", ""}, {"M3.SHP", std::string(5000, '3')}};
  for (const auto& [name, bytes] : members) dir.Write(name, bytes);
  dir.Write("filelst.txt", ListOf({"M1.SHP", "M2.SHP", "M3.SHP"}));
  const std::string old = "the old archive, which must survive every fault";
  const std::string expected = BuildArchive(members);
  const long directory = 4 + 17 * 4;                      // the temporary file: count and 4 entries
  const long total = static_cast<long>(expected.size());  // 75072
  std::set<long> limits;
  for (long l = 0; l <= directory + 2; ++l) limits.insert(l);        // every header write
  for (long l = directory; l <= total; l += 1999) limits.insert(l);  // through the copy
  for (long edge : {65535L, 65536L, 65537L, directory + 70000, total - 1, total, total + 1})
    limits.insert(edge);
  int faults = 0;
  for (long limit : limits) {
    dir.Write("Kavlen2.dat", old);
    unlink((dir / "$Kavlen2.tmp").c_str());
    unlink((dir / "$Kavlen2.dat.new").c_str());
    RunOptions options;
    options.fileSizeLimit = limit;
    RunResult r = Repack(dir, options);
    if (limit >= total) {
      EXPECT_EQ(r.exitCode, 0) << limit;
      EXPECT_EQ(dir.Read("Kavlen2.dat"), expected) << limit;
      continue;
    }
    ++faults;
    const char* place = limit < 4            ? "0020:004B"  // the count's placeholder
                        : limit < 4 + 17 * 3 ? "0020:0079"  // an entry
                        : limit < directory  ? "0020:0097"  // the blank entry
                                             : "0029:001E";  // a block of the copy
    EXPECT_EQ(r.exitCode, 101) << limit;
    EXPECT_TRUE(r.out.ends_with(std::string("Runtime error 101 at ") + place + ".\r\n"))
        << limit << ": " << r.out.substr(r.out.size() > 60 ? r.out.size() - 60 : 0);
    EXPECT_EQ(dir.Read("Kavlen2.dat"), old) << limit;
  }
  EXPECT_GT(faults, 100);
}

// Small members go out gathered, many to a write: a full disk anywhere among them stops at the
// copy's place, the counter at the members written whole, as a copy member by member would; the
// new archive begun goes with the stop.
TEST(FaultsTest, RepackerFullDiskAmongGatheredMembersStopsWhereACopyOneByOneWould) {
  ScratchDir dir;
  testing_support::Members members;
  std::vector<std::string> names;
  // Beyond the first batch of 256, which the pass copies itself.
  for (int i = 0; i < 1000; ++i) {
    names.push_back("S" + std::to_string(i) + ".SHP");
    members.push_back(
        {names.back(), std::string(i % 7 == 0 ? 0 : i % 97, static_cast<char>('a' + i % 26))});
    dir.Write(names.back(), members.back().second);
  }
  dir.Write("filelst.txt", ListOf(names));
  const std::string expected = BuildArchive(members);
  const long directory = 4 + 17 * 1001;
  std::vector<long> ends;  // where each member ends in the archive
  long end = directory;
  for (const auto& member : members) ends.push_back(end += static_cast<long>(member.second.size()));
  std::set<long> limits = {directory, end - 1};
  for (long l = directory; l < end; l += 997) limits.insert(l);
  for (int i : {255, 256, 257, 400, 733, 998})
    for (long l = ends[i] - 1; l <= ends[i] + 1; ++l) limits.insert(l);
  for (long limit : limits) {
    dir.Write("Kavlen2.dat", "old");
    unlink((dir / "$Kavlen2.dat.new").c_str());
    RunOptions options;
    options.fileSizeLimit = limit;
    RunResult r = testing_support::Run(REPACKER_PATH, dir.path(), options);
    std::size_t whole = 0;
    while (whole < ends.size() && ends[whole] <= limit) ++whole;
    const std::string counter = whole == 0 ? "" : " " + std::to_string(whole);
    EXPECT_EQ(r.exitCode, 101) << limit;
    EXPECT_TRUE(r.out.ends_with("Creating dat file..........." + counter +
                                "\nRuntime error 101 at 0029:001E.\r\n"))
        << limit << ": " << r.out.substr(r.out.size() > 60 ? r.out.size() - 60 : 0);
    EXPECT_FALSE(dir.Has("$Kavlen2.dat.new")) << limit;
    EXPECT_EQ(dir.Read("Kavlen2.dat"), "old") << limit;
  }
}

// The directory goes out in blocks of many entries: a full disk inside any block still stops at
// the place of the entry that did not fit; the work file, which could not be written whole, goes.
TEST(FaultsTest, RepackerFullDiskInsideADirectoryBlockStopsAtItsEntry) {
  ScratchDir dir;
  std::vector<std::string> names;
  std::string directory = testing_support::Le32(0);
  for (int i = 0; i < 600; ++i) {
    names.push_back("E" + std::to_string(i) + ".SHP");
    dir.Write(names.back(), "");
    directory += testing_support::RawEntry(0, names.back());
  }
  directory += testing_support::RawEntry(0, "");
  dir.Write("filelst.txt", ListOf(names));
  const long size = static_cast<long>(directory.size());  // 10,221
  std::set<long> limits = {0, 3, 4, 5, 20, 21, 22, size - 18, size - 17, size - 16, size - 1};
  for (long edge : {4096L, 8192L, 4L + 17 * 240, 4L + 17 * 481})
    for (long l = edge - 17; l <= edge + 17; ++l) limits.insert(l);
  for (long limit : limits) {
    dir.Write("Kavlen2.dat", "old");
    RunOptions options;
    options.fileSizeLimit = limit;
    RunResult r = Repack(dir, options);
    const char* place = limit < 4 ? "0020:004B" : limit < size - 17 ? "0020:0079" : "0020:0097";
    EXPECT_EQ(r.exitCode, 101) << limit;
    EXPECT_TRUE(r.out.ends_with(std::string("Runtime error 101 at ") + place + ".\r\n"))
        << limit << ": " << r.out.substr(r.out.size() > 60 ? r.out.size() - 60 : 0);
    EXPECT_FALSE(dir.Has("$Kavlen2.tmp")) << limit;
    EXPECT_EQ(dir.Read("Kavlen2.dat"), "old") << limit;
  }
}

// The members are written on a thread of their own where that gains (tmpfs, ext4), and by the
// pass itself where no thread can be started: both ways end alike.
std::vector<std::pair<const char*, RunOptions>> BothWaysOfWriting() {
  RunOptions careful;
  careful.env = {std::string("LD_PRELOAD=") + SLOW_CALLS_PATH, "KAVLEN_THREADS_LEFT=0",
                 "ASAN_OPTIONS=verify_asan_link_order=0"};
  return {{"writer thread", RunOptions{}}, {"no thread", careful}};
}

// Every line on standard error fits an 80-column terminal.
void ExpectLinesFit(const std::string& err) {
  std::size_t start = 0;
  for (std::size_t end; (end = err.find('\n', start)) != std::string::npos; start = end + 1)
    EXPECT_LE(end - start, 80u) << err.substr(start, end - start);
}

// What stands in `dir` after a run that failed at member `failed` of `members`: the archive and
// the user's file as they were, the members before it whole, and nothing else.
void ExpectKeptUpTo(const std::string& dir, const testing_support::Members& members,
                    std::size_t failed, const std::string& archive, const std::string& users) {
  std::set<std::string> expected = {"Kavlen2.dat", "NOTES.TXT"};
  for (std::size_t i = 0; i < failed; ++i) {
    expected.insert(members[i].first);
    EXPECT_EQ(testing_support::ReadFile(dir + "/" + members[i].first), members[i].second) << i;
  }
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    names.insert(entry.path().filename().string());
  EXPECT_EQ(names, expected) << "no list, no short member, nothing made ahead";
  EXPECT_EQ(testing_support::ReadFile(dir + "/Kavlen2.dat"), archive);
  EXPECT_EQ(testing_support::ReadFile(dir + "/NOTES.TXT"), users);
}

TEST(FaultsTest, UnpackerPastTheFileSizeLimitRemovesTheUnfinishedMemberAndWritesNoList) {
  const testing_support::Members members = {
      {"A", std::string(3000, 'a')}, {"B", ""}, {"C", std::string(70000, 'c')}};
  const std::string archive = BuildArchive(members);
  const std::string users = "the user's own notes";
  const std::string noList =
      "unpacker: no filelst.txt was written: lift the file size limit and unpack again\n";
  const std::string atA =
      "unpacker: entry 0 \"A\" is larger than the file size limit\n"
      "unpacker: no member before it was written; its unfinished file was "
      "removed\n" +
      noList;
  const std::string atC =
      "unpacker: entry 2 \"C\" is larger than the file size limit\n"
      "unpacker: the 2 members before it are whole; its unfinished file was "
      "removed\n" +
      noList;
  struct Case {
    long limit;
    std::size_t failed;  // the member it fails at
    std::string message;
  } cases[] = {
      {0, 0, atA}, {2999, 0, atA}, {3000, 2, atC}, {65536, 2, atC}, {69999, 2, atC},
  };
  for (const auto& [way, options] : BothWaysOfWriting()) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(way) + ", limit " + std::to_string(c.limit));
      ScratchDir dir;
      dir.Write("Kavlen2.dat", archive);
      dir.Write("NOTES.TXT", users);
      dir.Write("filelst.txt", ListOf({"A", "B", "C"}));  // an earlier run's
      RunOptions limited = options;
      limited.fileSizeLimit = c.limit;
      const RunResult r = Unpack(dir, limited);
      EXPECT_EQ(r.exitCode, 3);
      EXPECT_EQ(r.err, c.message);
      ExpectLinesFit(r.err);
      ExpectKeptUpTo(dir.path(), members, c.failed, archive, users);
    }
    ScratchDir dir;
    dir.Write("Kavlen2.dat", archive);
    RunOptions limited = options;
    limited.fileSizeLimit = 70000;
    const RunResult r = Unpack(dir, limited);
    EXPECT_EQ(r.exitCode, 0) << way;
    EXPECT_EQ(r.err, "") << way;
  }
}

TEST(FaultsTest, UnpackerRealFullDiskNamesTheFile) {
  ScratchDir outer;
  SmallDisk disk(outer, "size=64k");
  if (!disk.mounted()) GTEST_SKIP() << "cannot mount a small tmpfs here: " << disk.reason();
  const testing_support::Members members = {{"BIG1", std::string(30000, 'x')},
                                            {"BIG2", std::string(30000, 'y')}};
  const std::string archive = BuildArchive(members);
  testing_support::WriteFile(disk / "Kavlen2.dat", archive);
  testing_support::WriteFile(disk / "NOTES.TXT", "mine");
  RunResult r = Unpack(disk.path());
  EXPECT_EQ(r.exitCode, 3);
  std::smatch m;
  const std::regex said(
      "unpacker: the disk is full at entry ([01]) \"BIG[12]\"\n"
      "unpacker: (no member before it was written|the member before it is whole); its "
      "unfinished file was removed\n"
      "unpacker: no filelst.txt was written: make room on the disk and unpack again\n");
  ASSERT_TRUE(std::regex_match(r.err, m, said)) << r.err;
  ExpectKeptUpTo(disk.path(), members, std::stoul(m[1]), archive, "mine");
}

// On a tmpfs the members are written on a thread of their own while the next files are made;
// it starts once several members wait, so the failing write below comes after later files were
// made. The failure is said at its member, the members before it are whole, and the directory
// holds nothing of the failed member and of those after it. The pass writing each member itself
// ends alike.
TEST(FaultsTest, UnpackerFullDiskWhileWritingAheadKeepsNothingFromTheFailedMemberOn) {
  ScratchDir outer;
  SmallDisk disk(outer, "size=64k");
  if (!disk.mounted()) GTEST_SKIP() << "cannot mount a small tmpfs here: " << disk.reason();
  testing_support::Members members;
  for (int i = 0; i < 200; ++i)
    members.emplace_back("M" + std::to_string(100 + i), std::string(100, 'a' + i % 26));
  const std::string archive = BuildArchive(members);
  for (const auto& [way, options] : BothWaysOfWriting()) {
    SCOPED_TRACE(way);
    for (const auto& entry : std::filesystem::directory_iterator(disk.path()))
      std::filesystem::remove(entry.path());
    testing_support::WriteFile(disk / "Kavlen2.dat", archive);
    testing_support::WriteFile(disk / "NOTES.TXT", "mine");
    const RunResult r = Unpack(disk.path(), options);
    EXPECT_EQ(r.exitCode, 3);
    std::smatch m;
    const std::regex said(
        "unpacker: the disk is full at entry (\\d+) \"M(\\d+)\"\n"
        "unpacker: the (\\d+) members before it are whole; its unfinished file was removed\n"
        "unpacker: no filelst.txt was written: make room on the disk and unpack again\n");
    ASSERT_TRUE(std::regex_match(r.err, m, said)) << r.err;
    const int failed = std::stoi(m[1]);
    EXPECT_EQ(std::stoi(m[2]), 100 + failed);
    EXPECT_EQ(std::stoi(m[3]), failed);
    ASSERT_LT(failed, 16) << "a disk of 64 KiB holds fewer members";
    ExpectKeptUpTo(disk.path(), members, static_cast<std::size_t>(failed), archive, "mine");
    EXPECT_TRUE(r.out.ends_with("\n" + std::string(failed + 1, '.'))) << r.out;
  }
}

TEST(FaultsTest, UnpackerUnwritableDirectoryCreatesNothing) {
  ScratchDir outer;
  SmallDisk disk(outer, "size=64k");
  if (!disk.mounted()) GTEST_SKIP() << "cannot mount a small tmpfs here: " << disk.reason();
  const std::string archive = BuildArchive({{"A", "a"}});
  testing_support::WriteFile(disk.path() + "/Kavlen2.dat", archive);
  ASSERT_TRUE(disk.MakeReadOnly()) << std::strerror(errno);
  RunResult r = Unpack(disk.path());
  EXPECT_EQ(r.exitCode, 3);
  EXPECT_EQ(r.err, "unpacker: cannot create filelst.txt: Read-only file system\n");
  EXPECT_EQ(testing_support::ReadFile(disk.path() + "/Kavlen2.dat"), archive);
}

// On a write-protected disk DOS opened the files all the same and failed at the first write.
TEST(FaultsTest, RepackerReadOnlyDiskPassesTheChecksAndStopsWith150AtTheFirstCreate) {
  ScratchDir outer;
  SmallDisk disk(outer, "size=64k");
  if (!disk.mounted()) GTEST_SKIP() << "cannot mount a small tmpfs here: " << disk.reason();
  testing_support::WriteFile(disk.path() + "/A.SHP", "a");
  testing_support::WriteFile(disk.path() + "/filelst.txt", ListOf({"A.SHP"}));
  testing_support::WriteFile(disk.path() + "/Kavlen2.dat", "old");
  ASSERT_TRUE(disk.MakeReadOnly()) << std::strerror(errno);
  RunResult r = Repack(disk.path());
  EXPECT_EQ(r.exitCode, 150);
  EXPECT_TRUE(
      r.out.ends_with("Checking list integrity..... ok\nCreating header.............\n"
                      "Runtime error 150 at 0020:0031.\r\n"))
      << r.out;
  EXPECT_EQ(testing_support::ReadFile(disk.path() + "/Kavlen2.dat"), "old");
}

// A directory without room for one more name is not a full disk: DOS answered such a create
// with "access denied".
TEST(FaultsTest, RepackerNoRoomForANewNameStopsWithFive) {
  ScratchDir outer;
  // The root directory and the three files take the four inodes there are.
  SmallDisk disk(outer, "size=256k,nr_inodes=4");
  if (!disk.mounted()) GTEST_SKIP() << "cannot mount a small tmpfs here: " << disk.reason();
  testing_support::WriteFile(disk.path() + "/A.SHP", "a");
  testing_support::WriteFile(disk.path() + "/filelst.txt", ListOf({"A.SHP"}));
  testing_support::WriteFile(disk.path() + "/Kavlen2.dat", "old");
  RunResult r = Repack(disk.path());
  EXPECT_EQ(r.exitCode, 5);
  EXPECT_TRUE(r.out.ends_with("Creating header.............\nRuntime error 005 at 0020:0031.\r\n"))
      << r.out;
  EXPECT_EQ(testing_support::ReadFile(disk.path() + "/Kavlen2.dat"), "old");
}

// Many members, so that a run lasts long enough to be interrupted at many moments.
class BusyDirectory {
 public:
  explicit BusyDirectory(const ScratchDir& dir, int members = 3000) {
    std::vector<std::string> names;
    for (int i = 0; i < members; ++i) {
      const std::string name = "M" + std::to_string(i) + ".SHP";
      const std::string bytes(static_cast<std::size_t>(100 + i % 900),
                              static_cast<char>('a' + i % 26));
      dir.Write(name, bytes);
      names.push_back(name);
      members_.emplace_back(name, bytes);
    }
    dir.Write("filelst.txt", ListOf(names));
  }
  std::string NewArchive() const { return BuildArchive(members_); }

 private:
  testing_support::Members members_;
};

TEST(FaultsTest, HangupDoesNotAbandonARun) {
  ScratchDir dir;
  BusyDirectory busy(dir);
  dir.Write("Kavlen2.dat", "old");
  // Each program is held mid-run when the hang-up comes, so that it comes while the run goes on.
  const int repacker = testing_support::Start(REPACKER_PATH, dir.path());
  ASSERT_TRUE(StoppedOnceThere(repacker, dir.path(), "$Kavlen2.tmp"));
  ASSERT_EQ(kill(repacker, SIGHUP), 0);
  ASSERT_EQ(kill(repacker, SIGCONT), 0);
  EXPECT_EQ(testing_support::Wait(repacker), 0);
  EXPECT_EQ(dir.Read("Kavlen2.dat"), busy.NewArchive());
  EXPECT_FALSE(dir.Has("$Kavlen2.tmp"));

  ScratchDir out;
  out.Write("Kavlen2.dat", busy.NewArchive());
  const int unpacker = testing_support::Start(UNPACKER_PATH, out.path());
  ASSERT_TRUE(
      StoppedOnceThere(unpacker, out.path(), "$filelst.txt.new"));  // the list being written
  ASSERT_EQ(kill(unpacker, SIGHUP), 0);
  ASSERT_EQ(kill(unpacker, SIGCONT), 0);
  EXPECT_EQ(testing_support::Wait(unpacker), 0);
  EXPECT_EQ(out.Read("filelst.txt"), dir.Read("filelst.txt"));
  EXPECT_EQ(out.Read("M2999.SHP"), dir.Read("M2999.SHP"));
}

// Killed at any moment, the archive is the old one or the whole new one: never missing, never a
// mix. Each run is killed a little later than the one before, and each leaves its work files
// for the next to meet.
TEST(FaultsTest, KilledAtAnyMomentTheArchiveIsTheOldOrTheNewOne) {
  ScratchDir dir;
  BusyDirectory busy(dir);
  const std::string old = "the old archive";
  const std::string fresh = busy.NewArchive();
  // Moments spread evenly over a run's length by the golden ratio, as a fraction of the quickest
  // of three runs; a busy machine only makes some runs outlive their moment, and the sweep goes on
  // until 100 runs have been killed.
  auto full = std::chrono::steady_clock::duration::max();
  for (int i = 0; i < 3; ++i) {
    const auto started = std::chrono::steady_clock::now();
    ASSERT_EQ(testing_support::Wait(testing_support::Start(REPACKER_PATH, dir.path())), 0);
    full = std::min(full, std::chrono::steady_clock::now() - started);
  }
  int killed = 0, finished = 0, oldSeen = 0;
  for (int run = 0; killed < 100 || finished == 0; ++run) {
    ASSERT_LT(run, 2000) << killed << " killed, " << finished << " finished";
    const double moment = std::fmod(run * 0.6180339887, 1.0) * 1.1;
    dir.Write("Kavlen2.dat", old);
    const int pid = testing_support::Start(REPACKER_PATH, dir.path());
    std::this_thread::sleep_for(
        std::chrono::duration_cast<std::chrono::microseconds>(full * moment));
    kill(pid, SIGKILL);
    const int code = testing_support::Wait(pid);
    (code == 128 + SIGKILL ? killed : finished) += 1;
    struct stat st;
    ASSERT_EQ(lstat((dir / "Kavlen2.dat").c_str(), &st), 0)
        << "run " << run << ": the archive is missing";
    const std::string now = dir.Read("Kavlen2.dat");
    if (code == 0)
      ASSERT_EQ(now, fresh) << "run " << run << ": a finished run";
    else
      ASSERT_TRUE(now == old || now == fresh)
          << "run " << run << ": " << now.size() << " bytes, a mix";
    oldSeen += now == old;
  }
  EXPECT_GT(oldSeen, 0) << "no run was killed before its rename";
  // What the stopped runs left stands in no later run's way.
  dir.Write("Kavlen2.dat", old);
  ASSERT_EQ(testing_support::Wait(testing_support::Start(REPACKER_PATH, dir.path())), 0);
  EXPECT_EQ(dir.Read("Kavlen2.dat"), fresh);
  EXPECT_EQ(dir.Names().size(), 3002u);  // the members, the list and the archive
}

// An unpack that stops half-way must leave no list behind: the repacker would build a short
// archive from it, with a member cut where the disk ended, and replace the whole one.
TEST(FaultsTest, AnUnpackThatStopsLeavesNoListToRepackFrom) {
  const std::string archive = BuildArchive({{"A1", std::string(100, '1')},
                                            {"BIG", std::string(3000, 'b')},
                                            {"A3", std::string(100, '3')}});
  for (const char* stop : {"a file-size limit", "SIGKILL"}) {
    ScratchDir dir;
    dir.Write("Kavlen2.dat", archive);
    dir.Write("filelst.txt", ListOf({"A1", "BIG", "A3"}));  // an old list, as a second run finds
    if (std::string(stop) == "SIGKILL") {
      ScratchDir big;
      BusyDirectory busy(big);
      dir.Write("Kavlen2.dat", busy.NewArchive());
      // Frozen while it writes its members (the work list begun, the old list gone) and killed
      // there. A run that a busy machine let get past that moment is tried again.
      bool caught = false;
      for (int attempt = 0; attempt < 20 && !caught; ++attempt) {
        dir.Write("filelst.txt", ListOf({"A1", "BIG", "A3"}));
        testing_support::RemoveFile(dir / "$filelst.txt.new");  // an earlier attempt's
        const int pid = testing_support::Start(UNPACKER_PATH, dir.path());
        if (!StoppedOnceThere(pid, dir.path(), "$filelst.txt.new")) continue;
        caught = dir.Has("$filelst.txt.new") && !dir.Has("filelst.txt");
        kill(pid, SIGKILL);
        EXPECT_EQ(testing_support::Wait(pid), 128 + SIGKILL);
      }
      ASSERT_TRUE(caught) << "no run was stopped while it wrote its members";
    } else {
      RunOptions options;
      options.fileSizeLimit = 2048;
      RunResult r = Unpack(dir, options);
      EXPECT_EQ(r.exitCode, 3);
      EXPECT_EQ(r.err,
                "unpacker: entry 1 \"BIG\" is larger than the file size limit\n"
                "unpacker: the member before it is whole; its unfinished file was removed\n"
                "unpacker: no filelst.txt was written: lift the file size limit and "
                "unpack again\n");
      EXPECT_FALSE(dir.Has("BIG")) << "no short member left";
      EXPECT_FALSE(dir.Has("$filelst.txt.new")) << "a run that ends itself leaves no work list";
    }
    EXPECT_FALSE(dir.Has("filelst.txt")) << stop;
    const std::string before = dir.Read("Kavlen2.dat");
    RunResult repack = Repack(dir);
    EXPECT_EQ(repack.exitCode, 1) << stop;
    EXPECT_NE(repack.out.find("Filelst.txt not found..."), std::string::npos) << stop;
    EXPECT_EQ(dir.Read("Kavlen2.dat"), before) << stop;
    // The next unpack goes over what the stopped one left.
    if (std::string(stop) == "SIGKILL") {
      EXPECT_EQ(Unpack(dir).exitCode, 0);
      EXPECT_TRUE(dir.Has("filelst.txt"));
      EXPECT_FALSE(dir.Has("$filelst.txt.new"));
    }
  }
}

}  // namespace
