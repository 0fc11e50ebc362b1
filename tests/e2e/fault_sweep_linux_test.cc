// Both programs on a file system of the tests' own (support/fault_fs.cc) that fails the Nth
// create, write, flush, rename or unlink with EIO or ENOSPC, once or from then on, for every N a
// clean run reaches. Whatever fails: exit 0 only beside the right archive or list; otherwise the
// old archive, or no list, or the old list over its unchanged members. KAVLEN_FAULT_SWEEP=full
// sweeps an unpack of 600 members too.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/programs.h"
#include "tests/support/shell.h"
#include "tests/support/test_support.h"

namespace {

using testing_support::BuildArchive;
using testing_support::ListOf;
using testing_support::Members;
using testing_support::RunResult;
using testing_support::ScratchDir;
using testing_support::WriteFile;

const char* const kKinds[] = {"create", "write", "flush", "rename", "unlink"};

std::optional<std::string> Contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), {});
}

struct Fault {
  std::string kind = "none";
  long at = 0;
  std::string mode = "once", error = "EIO";
  std::string Text() const { return kind + " #" + std::to_string(at) + " " + mode + " " + error; }
};

// The fault file system over `source`, mounted on `mount` while it lives. Empty `reason()` when
// it stands.
class FaultMount {
 public:
  FaultMount(const std::string& source, const std::string& mount, const std::string& counts,
             const Fault& fault)
      : mount_(mount), counts_(counts) {
    mkdir(mount.c_str(), 0755);
    const std::string said = testing_support::Shell(
        std::string("'") + FAULT_FS_PATH + "' '" + source + "' '" + mount + "' " + fault.kind +
        " " + std::to_string(fault.at) + " " + fault.mode + " " + fault.error + " '" + counts +
        "' 2>&1 && echo mounted");
    if (!said.ends_with("mounted\n")) reason_ = said.empty() ? "fault_fs failed" : said;
  }
  ~FaultMount() { Unmount(); }
  void Unmount() {
    if (reason_.empty() && !unmounted_ && umount2(mount_.c_str(), 0) != 0)
      umount2(mount_.c_str(), MNT_DETACH);
    unmounted_ = true;
  }
  const std::string& reason() const { return reason_; }
  // The calls of each kind it saw, written when it ends: after Unmount, waited for.
  std::map<std::string, long> Counts() const {
    std::map<std::string, long> counts;
    for (int tries = 0; tries < 2000 && !Contents(counts_); ++tries) usleep(5000);
    std::ifstream in(counts_);
    std::string kind;
    for (long n; in >> kind >> n;) counts[kind] = n;
    return counts;
  }

 private:
  std::string mount_, counts_, reason_;
  bool unmounted_ = false;
};

// One run of `program` under `fault` in a directory that `fill` makes; `check` sees the exit
// code and the directory after the file system is gone.
struct Sweep {
  std::string program;
  std::function<void(const std::string&)> fill;
  std::function<void(const RunResult&, const std::string&, const std::string&)> check;

  std::map<std::string, long> Once(const Fault& fault) const {
    ScratchDir outer;
    const std::string source = outer / "disk";
    mkdir(source.c_str(), 0755);
    fill(source);
    FaultMount fs(source, outer / "game", outer / "counts", fault);
    if (!fs.reason().empty()) {
      ADD_FAILURE() << fs.reason();
      return {};
    }
    const RunResult r = testing_support::Run(program, outer / "game", {});
    fs.Unmount();
    check(r, source, fault.Text());
    return fault.kind == "none" ? fs.Counts() : std::map<std::string, long>{};
  }

  // Every N up to the clean run's count of that kind, both modes, both errors.
  int All() const {
    const std::map<std::string, long> counts = Once(Fault{});
    int runs = 1;
    for (const char* kind : kKinds) {
      const auto seen = counts.find(kind);
      EXPECT_NE(seen, counts.end()) << kind;
      if (seen == counts.end()) continue;
      for (long at = 1; at <= seen->second; ++at)
        for (const char* mode : {"once", "always"})
          for (const char* error : {"EIO", "ENOSPC"}) {
            Once(Fault{kind, at, mode, error});
            ++runs;
          }
    }
    return runs;
  }
};

bool Skip(std::string& why) {
  if (access("/dev/fuse", R_OK | W_OK) != 0) why = "no /dev/fuse";
  else if (geteuid() != 0) why = "mounting needs root";
  return !why.empty();
}

Members NewMembers(int count) {
  Members members;
  for (int i = 0; i < count; ++i)
    members.emplace_back("M" + std::to_string(i) + ".SHP",
                         std::string(i == 1 ? 100000 : 50 + i, static_cast<char>('a' + i % 26)));
  return members;
}

TEST(FaultSweepTest, AnUnpackEndsWithZeroOnlyBesideTheWholeNewList) {
  std::string why;
  if (Skip(why)) GTEST_SKIP() << why;
  const bool full = std::getenv("KAVLEN_FAULT_SWEEP") != nullptr &&
                    std::string(std::getenv("KAVLEN_FAULT_SWEEP")) == "full";
  for (int count : full ? std::vector<int>{6, 600} : std::vector<int>{6}) {
    const Members members = NewMembers(count);
    std::vector<std::string> names;
    for (const auto& [name, bytes] : members) names.push_back(name);
    const std::string archive = BuildArchive(members), newList = ListOf(names);
    const std::string oldList = ListOf({"M0.SHP", "M1.SHP", "OLD.SHP"});
    const std::map<std::string, std::string> oldFiles = {
        {"M0.SHP", "old 0"}, {"M1.SHP", "old 1"}, {"OLD.SHP", "old"}};
    Sweep sweep;
    sweep.program = UNPACKER_PATH;
    sweep.fill = [&](const std::string& dir) {
      WriteFile(dir + "/Kavlen2.dat", archive);
      WriteFile(dir + "/filelst.txt", oldList);
      for (const auto& [name, bytes] : oldFiles) WriteFile(dir + "/" + name, bytes);
    };
    sweep.check = [&](const RunResult& r, const std::string& dir, const std::string& fault) {
      SCOPED_TRACE(fault);
      const std::optional<std::string> list = Contents(dir + "/filelst.txt");
      const auto allNew = [&] {
        for (const auto& [name, bytes] : members)
          if (Contents(dir + "/" + name) != bytes) return false;
        return true;
      };
      const auto oldKept = [&] {
        for (const auto& [name, bytes] : oldFiles)
          if (Contents(dir + "/" + name) != bytes) return false;
        return true;
      };
      if (r.exitCode == 0) {
        EXPECT_TRUE(list == newList && allNew()) << r.err;
        return;
      }
      EXPECT_EQ(r.exitCode, 3) << r.err;
      EXPECT_TRUE(r.err.starts_with("unpacker: ")) << r.err;
      // No list; or the old one, over what it names as it was; or a new one already in place
      // when a later step failed, over every member whole.
      EXPECT_TRUE(!list || (list == oldList && oldKept()) || (list == newList && allNew()))
          << r.err;
    };
    const int runs = sweep.All();
    std::printf("%d members: %d runs\n", count, runs);
  }
}

// A member's write that fails, at an exact member: its words, exit 3, no list, the members
// before it whole, its unfinished file gone (also where it was a file of an earlier unpack that
// the run had cut), nothing of the members after it, and the user's files as they were.
TEST(FaultSweepTest, AMemberWhoseWriteFailsIsSaidAndRemovedAndNoListIsLeft) {
  std::string why;
  if (Skip(why)) GTEST_SKIP() << why;
  const std::string full = "unpacker: the disk is full at entry 2 \"M2.SHP\"\n";
  const std::string quota = "unpacker: your disk quota is used up at entry 2 \"M2.SHP\"\n";
  const std::string failed = "unpacker: cannot write \"M2.SHP\" (entry 2): Input/output error\n";
  const std::string whole = "unpacker: the 2 members before it are whole; its unfinished file "
                            "was removed\n";
  const std::string oneWhole = "unpacker: the one member written before it is whole; its "
                               "unfinished file was removed\n";
  const std::string refused = "unpacker: entry 1 \"..\" was not written: the name stands for a "
                              "directory\n";
  const std::string room =
      "unpacker: no filelst.txt was written: make room on the disk and unpack again\n";
  struct Case {
    const char* error;
    const char* second;  // member 1's name
    long write;          // the failing write: member 2's
    std::string said;
  } cases[] = {
      {"ENOSPC", "M1.SHP", 3, full + whole + room},
      {"EDQUOT", "M1.SHP", 3, quota + whole +
           "unpacker: no filelst.txt was written: free some of your quota and unpack again\n"},
      {"EIO", "M1.SHP", 3, failed + whole +
           "unpacker: no filelst.txt was written: mend the cause and unpack again\n"},
      {"ENOSPC", "..", 2, refused + full + oneWhole + room},
  };
  for (const Case& c : cases) {
    const bool refusal = std::string(c.second) == "..";
    Members members;
    for (int i = 0; i < 5; ++i)
      members.emplace_back(i == 1 ? c.second : "M" + std::to_string(i) + ".SHP",
                           std::string(50 + i, static_cast<char>('a' + i)));
    const std::string archive = BuildArchive(members);
    const std::string users = "the user's own notes", earlier = "M2 of an earlier unpack";
    Sweep sweep;
    sweep.program = UNPACKER_PATH;
    sweep.fill = [&](const std::string& dir) {
      WriteFile(dir + "/Kavlen2.dat", archive);
      WriteFile(dir + "/NOTES.TXT", users);
      WriteFile(dir + "/M2.SHP", earlier);
      WriteFile(dir + "/filelst.txt", ListOf({"M0.SHP", "M2.SHP"}));
    };
    sweep.check = [&](const RunResult& r, const std::string& dir, const std::string& fault) {
      SCOPED_TRACE(fault);
      EXPECT_EQ(Contents(dir + "/Kavlen2.dat"), archive);
      EXPECT_EQ(Contents(dir + "/NOTES.TXT"), users);
      if (fault.starts_with("none")) {
        EXPECT_EQ(r.exitCode, refusal ? 3 : 0) << r.err;
        return;
      }
      EXPECT_EQ(r.exitCode, 3);
      EXPECT_EQ(r.err, c.said);
      EXPECT_EQ(Contents(dir + "/filelst.txt"), std::nullopt);
      EXPECT_EQ(Contents(dir + "/M0.SHP"), members[0].second);
      if (!refusal) {
        EXPECT_EQ(Contents(dir + "/M1.SHP"), members[1].second);
      }
      for (const char* gone : {"M2.SHP", "M3.SHP", "M4.SHP", "$filelst.txt.new"})
        EXPECT_EQ(Contents(dir + "/" + gone), std::nullopt) << gone;
    };
    // Each member written is one write, and the list's one comes after them: the Nth write is
    // member 2's.
    const std::map<std::string, long> clean = sweep.Once(Fault{});
    ASSERT_EQ(clean.count("write"), 1u);
    EXPECT_EQ(clean.at("write"), (refusal ? 4 : 5) + 1);
    sweep.Once(Fault{"write", c.write, "once", c.error});
  }
}

TEST(FaultSweepTest, ARepackEndsWithZeroOnlyBesideTheNewArchiveAndElseKeepsTheOld) {
  std::string why;
  if (Skip(why)) GTEST_SKIP() << why;
  const Members members = NewMembers(6);
  std::vector<std::string> names;
  for (const auto& [name, bytes] : members) names.push_back(name);
  const std::string archive = BuildArchive(members), old = "the old archive";
  Sweep sweep;
  sweep.program = REPACKER_PATH;
  sweep.fill = [&](const std::string& dir) {
    WriteFile(dir + "/Kavlen2.dat", old);
    WriteFile(dir + "/filelst.txt", ListOf(names));
    for (const auto& [name, bytes] : members) WriteFile(dir + "/" + name, bytes);
  };
  sweep.check = [&](const RunResult& r, const std::string& dir, const std::string& fault) {
    SCOPED_TRACE(fault);
    const std::optional<std::string> now = Contents(dir + "/Kavlen2.dat");
    if (r.exitCode == 0) {
      EXPECT_TRUE(now == archive) << r.out;
      return;
    }
    // An error stop with its number, never a signal.
    char stop[32];
    std::snprintf(stop, sizeof stop, "Runtime error %03d at ", r.exitCode);
    EXPECT_NE(r.out.find(stop), std::string::npos) << r.out;
    // A flush after the rename may fail with the new archive already whole in place.
    EXPECT_TRUE(now == old || now == archive) << r.out;
  };
  const int runs = sweep.All();
  std::printf("%d runs\n", runs);
}

}  // namespace
