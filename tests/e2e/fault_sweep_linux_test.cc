// Both programs on a file system of the tests' own (support/fault_fs.cc) that fails the Nth
// create, write, flush, rename or unlink with EIO or ENOSPC (a create also with EINVAL and EILSEQ,
// as a file system that refuses a name answers), once or from then on, for every N a clean run
// reaches, beside the repacker's own archive and archives laid out as other tools lay them out.
// Whatever fails: exit 0 only beside the right archive or list; otherwise the old archive, or no
// list, or the old list over its unchanged members. After every failure one more run of either
// program leaves the user's archive the one they had or the new one, never gone.
// KAVLEN_FAULT_SWEEP=full sweeps an unpack of 600 members too.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/programs.h"
#include "tests/support/shell.h"
#include "tests/support/test_support.h"

namespace {

using testing_support::BuildArchive;
using testing_support::Le32;
using testing_support::ListOf;
using testing_support::Members;
using testing_support::RawEntry;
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

std::vector<const char*> ErrorsOf(const std::string& kind) {
  if (kind == "create") return {"EIO", "ENOSPC", "EINVAL", "EILSEQ"};
  return {"EIO", "ENOSPC"};
}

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
  // After a failed run: what one more run of `program` (without faults, in a copy of the
  // directory) must leave; given that run, the copy, the fault and the archive that the failed
  // run left.
  std::function<void(const std::string& program, const RunResult&, const std::string&,
                     const std::string&, const std::optional<std::string>&)>
      next;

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
    const std::optional<std::string> left = Contents(source + "/Kavlen2.dat");
    if (r.exitCode != 0 && next)
      for (const char* again : {UNPACKER_PATH, REPACKER_PATH}) {
        ScratchDir copy;
        std::filesystem::copy(source, copy.path(),
                              std::filesystem::copy_options::recursive |
                                  std::filesystem::copy_options::overwrite_existing);
        next(again, testing_support::Run(again, copy.path(), {}), copy.path(),
             fault.Text() + ", then " + std::filesystem::path(again).filename().string(), left);
      }
    return fault.kind == "none" ? fs.Counts() : std::map<std::string, long>{};
  }

  // Every N up to the clean run's count of that kind, both modes, every error of that kind.
  int All() const {
    const std::map<std::string, long> counts = Once(Fault{});
    int runs = 1;
    for (const char* kind : kKinds) {
      const auto seen = counts.find(kind);
      EXPECT_NE(seen, counts.end()) << kind;
      if (seen == counts.end()) continue;
      for (long at = 1; at <= seen->second; ++at)
        for (const char* mode : {"once", "always"})
          for (const char* error : ErrorsOf(kind)) {
            Once(Fault{kind, at, mode, error});
            ++runs;
          }
    }
    return runs;
  }
};

// An archive that the unpacker reads in full, laid out as the repacker never lays one out: the
// game's own archive or another tool's may be.
enum class Layout { kOurs, kTrailingByte, kNamedClosingEntry, kPaddedDirectory };

std::string ArchiveIn(Layout layout, const Members& members) {
  if (layout == Layout::kOurs) return testing_support::BuildArchive(members);
  if (layout == Layout::kTrailingByte) return testing_support::BuildArchive(members) + "\x7f";
  const std::uint32_t count = static_cast<std::uint32_t>(members.size() + 1);
  const std::uint32_t padding = layout == Layout::kPaddedDirectory ? 4 : 0;
  std::string directory = Le32(count), data;
  std::uint32_t offset = 4 + 17 * count + padding;
  for (const auto& [name, bytes] : members) {
    directory += RawEntry(offset, name);
    offset += static_cast<std::uint32_t>(bytes.size());
    data += bytes;
  }
  directory += RawEntry(offset, layout == Layout::kNamedClosingEntry ? "END" : "");
  return directory + std::string(padding, '\0') + data;
}

const char* LayoutName(Layout layout) {
  switch (layout) {
    case Layout::kOurs:
      return "the repacker's layout";
    case Layout::kTrailingByte:
      return "a byte after the data";
    case Layout::kNamedClosingEntry:
      return "a named closing entry";
    case Layout::kPaddedDirectory:
      return "4 bytes after the directory";
  }
  return "";
}

// The listed files of `dir` as the archive the repacker builds of them.
std::optional<std::string> ArchiveOfList(const std::string& dir) {
  const std::optional<std::string> list = Contents(dir + "/filelst.txt");
  if (!list) return std::nullopt;
  Members members;
  for (std::size_t at = 0; at < list->size();) {
    const std::size_t end = list->find("\r\n", at);
    if (end == std::string::npos) return std::nullopt;
    const std::string name = list->substr(at, end - at);
    const std::optional<std::string> bytes = Contents(dir + "/" + name);
    if (!bytes) return std::nullopt;
    members.emplace_back(name, *bytes);
    at = end + 2;
  }
  return testing_support::BuildArchive(members);
}

bool Skip(std::string& why) {
  if (access("/dev/fuse", R_OK | W_OK) != 0)
    why = "no /dev/fuse";
  else if (geteuid() != 0)
    why = "mounting needs root";
  return !why.empty();
}

Members NewMembers(int count) {
  Members members;
  for (int i = 0; i < count; ++i)
    members.emplace_back("M" + std::to_string(i) + ".SHP",
                         std::string(i == 1 ? 100000 : 50 + i, static_cast<char>('a' + i % 26)));
  return members;
}

// What one more run of either program must leave after a failed run. The unpacker never
// touches an archive that is there, whatever it holds: on this file system a rename over a file
// is one step, so no cut replace leaves a damaged archive that a work file should replace; with
// none there it may put in place only a whole new archive. The repacker ends with 0 only beside
// the archive of what the list names, and else leaves the archive as it found it.
void CheckNextRun(const std::string& program, const RunResult& r, const std::string& dir,
                  const std::optional<std::string>& archiveBefore, const std::string& newArchive) {
  const std::optional<std::string> now = Contents(dir + "/Kavlen2.dat");
  if (program == REPACKER_PATH && r.exitCode == 0) {
    EXPECT_EQ(now, ArchiveOfList(dir)) << r.out << r.err;
    return;
  }
  if (!archiveBefore && program == UNPACKER_PATH) {
    EXPECT_TRUE(!now || now == newArchive) << r.err;
    return;
  }
  EXPECT_EQ(now, archiveBefore) << r.out << r.err;
}

// The repacker once on the fault file system over `source`, a directory in `outer`.
RunResult RepackUnder(const ScratchDir& outer, const std::string& source, const Fault& fault,
                      const testing_support::RunOptions& options = {}) {
  FaultMount fs(source, outer / "game", outer / "counts", fault);
  if (!fs.reason().empty()) {
    ADD_FAILURE() << fs.reason();
    return {};
  }
  const RunResult r = testing_support::Run(REPACKER_PATH, outer / "game", options);
  fs.Unmount();
  return r;
}

// The repacker's plain lines, its name in front of each.
std::string Said(std::initializer_list<std::string> lines) {
  std::string said;
  for (const std::string& line : lines) said += "repacker: " + line + "\n";
  return said;
}

constexpr char kDataError[] = "DOS error 154 (data error (the disk could not be read or written))";
constexpr char kNewRemoved[] =
    "$Kavlen2.dat.new was removed; $Kavlen2.tmp goes with the next repack";

// The first flush of the new archive fails, over an archive that the unpacker reads but that is
// not laid out as the repacker writes it, or over none: the stop removes the new archive, whole
// as it is, and the next run of either program leaves the user's archive byte for byte as it was
// (or makes none).
TEST(FaultSweepTest, AFailedFlushOfTheNewArchiveLeavesItToNoLaterRun) {
  std::string why;
  if (Skip(why)) GTEST_SKIP() << why;
  const Members members = NewMembers(6);
  std::vector<std::string> names;
  for (const auto& [name, bytes] : members) names.push_back(name);
  std::vector<std::pair<std::string, std::string>> archives =
      testing_support::ForeignLayouts({{"OLD1.SHP", "the user's first"}, {"OLD2.SHP", "second"}});
  archives.emplace_back("no archive", "");
  for (const auto& [layout, archive] : archives) {
    for (const char* next : {UNPACKER_PATH, REPACKER_PATH}) {
      SCOPED_TRACE(layout + ", then " + next);
      ScratchDir outer;
      const std::string source = outer / "disk";
      mkdir(source.c_str(), 0755);
      for (const auto& [name, bytes] : members) WriteFile(source + "/" + name, bytes);
      WriteFile(source + "/filelst.txt", ListOf(names));
      if (!archive.empty()) WriteFile(source + "/Kavlen2.dat", archive);
      const RunResult r = RepackUnder(outer, source, Fault{"flush", 1, "once", "EIO"});
      EXPECT_EQ(r.exitCode, 154);
      EXPECT_TRUE(r.out.ends_with("Runtime error 154 at 0028:00B7.\r\n")) << r.out;
      EXPECT_EQ(r.err, Said({"flushing to the disk \"$Kavlen2.dat.new\" failed:", kDataError,
                             archive.empty() ? "no Kavlen2.dat was made"
                                             : "the old Kavlen2.dat is kept as it was",
                             kNewRemoved}));
      EXPECT_FALSE(testing_support::Exists(source + "/$Kavlen2.dat.new"));
      // The next run: an unpack, or a repack that finds no list after its start.
      if (std::string(next) == REPACKER_PATH) testing_support::RemoveFile(source + "/filelst.txt");
      const RunResult after = testing_support::Run(next, source, {});
      EXPECT_EQ(after.exitCode, archive.empty() || std::string(next) == REPACKER_PATH ? 1 : 0)
          << after.err;
      EXPECT_EQ(Contents(source + "/Kavlen2.dat").value_or(""), archive);
      EXPECT_EQ(testing_support::Exists(source + "/Kavlen2.dat"), !archive.empty());
    }
  }
}

// On FAT the replace goes in three steps (the old archive moved aside, the new one renamed, the
// old one removed): a step that fails before the new archive is in place moves the old one back,
// one after it leaves the new one in place; the words say which, and the next run leaves the
// archive they name.
TEST(FaultSweepTest, OnFatAFailedStepOfTheReplaceIsUndoneOrLeftDoneAndSaidSo) {
  std::string why;
  if (Skip(why)) GTEST_SKIP() << why;
  const std::string old = BuildArchive({{"OLD.SHP", "the old member"}});
  const std::string fresh = BuildArchive({{"A.SHP", "a"}});
  const std::string replacing = "putting the new archive in place of \"Kavlen2.dat\" failed:";
  const std::string backupStays =
      "the old one stays as $Kavlen2.dat.old until the next run removes it";
  const std::string tempStays = "$Kavlen2.tmp goes with the next repack";
  struct Case {
    const char* what;
    Fault fault;
    const char* place;
    std::string err;
    bool newInPlace;     // else the old archive is
    bool oldMovedAside;  // the old archive is under the backup's name (alone, or beside the new)
  } cases[] = {
      // The flushes: the new archive, the backup, the directory; the new archive once renamed, the
      // directory; the directory after the backup's removal.
      {"the backup's flush",
       {"flush", 2, "once", "EIO"},
       "0028:00C1",
       Said({replacing, kDataError, "the old Kavlen2.dat is kept as it was", kNewRemoved}),
       false,
       false},
      {"the new archive's rename",
       {"rename", 2, "once", "EIO"},
       "0028:00C4",
       Said({replacing, kDataError, "the old Kavlen2.dat is kept as it was", kNewRemoved}),
       false,
       false},
      {"the new archive's rename and the way back",
       {"rename", 2, "always", "EIO"},
       "0028:00C4",
       Said({replacing, kDataError, "the old Kavlen2.dat is kept as $Kavlen2.dat.old", kNewRemoved,
             "rename $Kavlen2.dat.old back to Kavlen2.dat"}),
       false,
       true},
      {"the renamed archive's flush",
       {"flush", 4, "once", "EIO"},
       "0028:00C8",
       Said({"flushing to the disk \"Kavlen2.dat\" failed:", kDataError,
             "the new Kavlen2.dat is in place", backupStays, tempStays,
             "check it (unpack a copy) before you rely on it"}),
       true,
       true},
      {"the backup's removal",
       {"unlink", 1, "once", "EIO"},
       "0028:00CE",
       Said({"removing \"$Kavlen2.dat.old\" failed:", kDataError, "the new Kavlen2.dat is in place",
             backupStays, tempStays}),
       true,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir outer;
    const std::string source = outer / "disk";
    mkdir(source.c_str(), 0755);
    WriteFile(source + "/A.SHP", "a");
    WriteFile(source + "/filelst.txt", ListOf({"A.SHP"}));
    WriteFile(source + "/Kavlen2.dat", old);
    testing_support::RunOptions options;
    options.env = {"LD_PRELOAD=" SLOW_CALLS_PATH, "KAVLEN_FAT_VOLUME=1",
                   "ASAN_OPTIONS=verify_asan_link_order=0"};
    const RunResult r = RepackUnder(outer, source, c.fault, options);
    EXPECT_EQ(r.exitCode, 154);
    EXPECT_TRUE(r.out.ends_with(std::string("Runtime error 154 at ") + c.place + ".\r\n")) << r.out;
    EXPECT_EQ(r.err, c.err);
    const std::optional<std::string> archive = Contents(source + "/Kavlen2.dat");
    if (c.newInPlace) {
      EXPECT_EQ(archive, fresh);
    } else if (c.oldMovedAside) {
      EXPECT_FALSE(archive);
    } else {
      EXPECT_EQ(archive, old);
    }
    EXPECT_EQ(Contents(source + "/$Kavlen2.dat.old"),
              c.oldMovedAside ? std::optional<std::string>(old) : std::nullopt);
    EXPECT_FALSE(testing_support::Exists(source + "/$Kavlen2.dat.new"));
    // The next run, on the same FAT, finishes what the words promise: the backup goes beside the
    // new archive, the old one goes back in place.
    EXPECT_EQ(testing_support::Run(UNPACKER_PATH, source, options).exitCode, 0);
    EXPECT_EQ(Contents(source + "/Kavlen2.dat"), c.newInPlace ? fresh : old);
    EXPECT_FALSE(testing_support::Exists(source + "/$Kavlen2.dat.old"));
  }
}

// Where a rename over a file is one step, nothing is moved aside: a file that stood under the
// backup's name before (beside an archive in another layout, which no run removes) is no part of
// the replace, and a stop after the rename says nothing of it.
TEST(FaultSweepTest, AFileUnderTheBackupsNameBeforeTheRunIsNoneOfItsWords) {
  std::string why;
  if (Skip(why)) GTEST_SKIP() << why;
  ScratchDir outer;
  const std::string source = outer / "disk";
  mkdir(source.c_str(), 0755);
  WriteFile(source + "/A.SHP", "a");
  WriteFile(source + "/filelst.txt", ListOf({"A.SHP"}));
  WriteFile(source + "/Kavlen2.dat",
            testing_support::ForeignLayouts({{"OLD.SHP", "old"}})[0].second);
  WriteFile(source + "/$Kavlen2.dat.old", "someone's");
  // The flushes: the new archive, then the renamed one.
  const RunResult r = RepackUnder(outer, source, Fault{"flush", 2, "once", "EIO"});
  EXPECT_EQ(r.exitCode, 154);
  EXPECT_TRUE(r.err.ends_with(
      Said({"flushing to the disk \"Kavlen2.dat\" failed:", kDataError,
            "the new Kavlen2.dat is in place", "$Kavlen2.tmp goes with the next repack",
            "check it (unpack a copy) before you rely on it"})))
      << r.err;
  EXPECT_EQ(Contents(source + "/Kavlen2.dat"), BuildArchive({{"A.SHP", "a"}}));
  EXPECT_EQ(Contents(source + "/$Kavlen2.dat.old"), "someone's");
}

TEST(FaultSweepTest, AnUnpackEndsWithZeroOnlyBesideTheWholeNewList) {
  std::string why;
  if (Skip(why)) GTEST_SKIP() << why;
  const bool full = std::getenv("KAVLEN_FAULT_SWEEP") != nullptr &&
                    std::string(std::getenv("KAVLEN_FAULT_SWEEP")) == "full";
  for (int count : full ? std::vector<int>{6, 600} : std::vector<int>{6})
    for (Layout layout : {Layout::kOurs, Layout::kPaddedDirectory}) {
      SCOPED_TRACE(LayoutName(layout));
      const Members members = NewMembers(count);
      std::vector<std::string> names;
      for (const auto& [name, bytes] : members) names.push_back(name);
      const std::string archive = ArchiveIn(layout, members), newList = ListOf(names);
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
        // A name the file system refuses is listed but not written, where no file had it.
        const auto newOrRefused = [&] {
          for (const auto& [name, bytes] : members) {
            const std::optional<std::string> now = Contents(dir + "/" + name);
            if (now != bytes && (now || oldFiles.contains(name))) return false;
          }
          return true;
        };
        const auto oldKept = [&] {
          for (const auto& [name, bytes] : oldFiles)
            if (Contents(dir + "/" + name) != bytes) return false;
          return true;
        };
        EXPECT_EQ(Contents(dir + "/Kavlen2.dat"), archive);
        if (r.exitCode == 0) {
          EXPECT_TRUE(list == newList && allNew()) << r.err;
          return;
        }
        EXPECT_EQ(r.exitCode, 3) << r.err;
        EXPECT_TRUE(r.err.starts_with("unpacker: ")) << r.err;
        // No list; or the old one, over what it names as it was; or a new one over every member
        // whole but those whose names were refused, or in place when a later step failed.
        EXPECT_TRUE(!list || (list == oldList && oldKept()) || (list == newList && newOrRefused()))
            << r.err;
      };
      sweep.next = [&](const std::string& program, const RunResult& r, const std::string& dir,
                       const std::string& fault, const std::optional<std::string>&) {
        SCOPED_TRACE(fault);
        CheckNextRun(program, r, dir, archive, archive);
      };
      const int runs = sweep.All();
      std::printf("%d members, %s: %d runs\n", count, LayoutName(layout), runs);
    }
}

// A member's write or create that fails, at an exact member: its words, exit 3, no list, the
// members before it whole, its unfinished file gone (also where it was a file of an earlier
// unpack that the run had cut), nothing of the members after it, and the user's files as they
// were.
TEST(FaultSweepTest, AMemberWhoseWriteFailsIsSaidAndRemovedAndNoListIsLeft) {
  std::string why;
  if (Skip(why)) GTEST_SKIP() << why;
  const std::string full = "unpacker: the disk is full at entry 2 \"M2.SHP\"\n";
  const std::string whole =
      "unpacker: the 2 members before it are whole; its unfinished file "
      "was removed\n";
  const std::string room =
      "unpacker: no filelst.txt was written: make room on the disk and unpack again\n";
  struct Case {
    const char* kind;
    const char* error;
    const char* second;  // member 1's name
    long at;             // the first failing call, the failing member's, and every one after it
                         // (each member written is one write; the list's create comes first, its
                         // write last)
    std::size_t failed;  // the failing member
    std::string said;
  } cases[] = {
      {"write", "ENOSPC", "M1.SHP", 3, 2, full + whole + room},
      {"write", "EDQUOT", "M1.SHP", 3, 2,
       "unpacker: your disk quota is used up at entry 2 \"M2.SHP\"\n" + whole +
           "unpacker: no filelst.txt was written: free some of your quota and unpack again\n"},
      {"write", "EIO", "M1.SHP", 3, 2,
       "unpacker: cannot write \"M2.SHP\" (entry 2): Input/output error\n" + whole +
           "unpacker: no filelst.txt was written: mend the cause and unpack again\n"},
      {"write", "ENOSPC", "..", 2, 2,
       "unpacker: entry 1 \"..\" was not written\n"
       "unpacker: the name stands for a directory\n" +
           full + "unpacker: 1 member before it is whole; its unfinished file was removed\n" +
           room},
      // M2.SHP is there, opened and cut rather than created: M3.SHP's is the fourth create.
      {"create", "ENOSPC", "M1.SHP", 4, 3,
       "unpacker: the disk has no room for another file at entry 3 \"M3.SHP\"\n"
       "unpacker: the 3 members before it are whole; its file could not be created\n" +
           room},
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
      EXPECT_EQ(Contents(dir + "/$filelst.txt.new"), std::nullopt);
      for (std::size_t i = 0; i < members.size(); ++i) {
        if (refusal && i == 1) continue;
        EXPECT_EQ(Contents(dir + "/" + members[i].first),
                  i < c.failed ? std::optional(members[i].second) : std::nullopt)
            << members[i].first;
      }
    };
    const std::map<std::string, long> clean = sweep.Once(Fault{});
    ASSERT_EQ(clean.count("write"), 1u);
    EXPECT_EQ(clean.at("write"), (refusal ? 4 : 5) + 1);
    EXPECT_EQ(clean.at("create"), (refusal ? 3 : 4) + 1);
    sweep.Once(Fault{c.kind, c.at, "always", c.error});
  }
}

TEST(FaultSweepTest, ARepackEndsWithZeroOnlyBesideTheNewArchiveAndElseKeepsTheOld) {
  std::string why;
  if (Skip(why)) GTEST_SKIP() << why;
  const Members members = NewMembers(6);
  std::vector<std::string> names;
  for (const auto& [name, bytes] : members) names.push_back(name);
  const std::string archive = testing_support::BuildArchive(members);
  const Members oldMembers = {{"OLD0.SHP", "old zero"}, {"OLD1.SHP", std::string(3000, 'o')}};
  struct Old {
    const char* what;
    std::optional<std::string> bytes;
  };
  const Old olds[] = {
      {"no archive", std::nullopt},
      {"an archive the unpacker refuses", "the old archive"},
      {LayoutName(Layout::kOurs), ArchiveIn(Layout::kOurs, oldMembers)},
      {LayoutName(Layout::kTrailingByte), ArchiveIn(Layout::kTrailingByte, oldMembers)},
      {LayoutName(Layout::kNamedClosingEntry), ArchiveIn(Layout::kNamedClosingEntry, oldMembers)},
      {LayoutName(Layout::kPaddedDirectory), ArchiveIn(Layout::kPaddedDirectory, oldMembers)},
  };
  for (const Old& old : olds) {
    SCOPED_TRACE(old.what);
    Sweep sweep;
    sweep.program = REPACKER_PATH;
    sweep.fill = [&](const std::string& dir) {
      if (old.bytes) WriteFile(dir + "/Kavlen2.dat", *old.bytes);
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
      EXPECT_TRUE(now == old.bytes || now == archive) << r.out;
      // The new archive's work file goes with the stop, or the words say that it could not.
      EXPECT_EQ(Contents(dir + "/$Kavlen2.dat.new").has_value(),
                r.err.find("$Kavlen2.dat.new could not be removed") != std::string::npos)
          << r.err;
    };
    sweep.next = [&](const std::string& program, const RunResult& r, const std::string& dir,
                     const std::string& fault, const std::optional<std::string>& before) {
      SCOPED_TRACE(fault);
      // What the failed run left is what the next one starts from: the old archive or the new.
      CheckNextRun(program, r, dir, before, archive);
    };
    const int runs = sweep.All();
    std::printf("%s: %d runs\n", old.what, runs);
  }
}

}  // namespace
