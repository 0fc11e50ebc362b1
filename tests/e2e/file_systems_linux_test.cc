// Both programs on file systems of the kinds modders keep their game on, each mounted by the
// test itself and skipped with its reason where the mount is refused: tmpfs, NTFS through
// ntfs-3g and through lowntfs-3g folding case, overlayfs over a read-only lower layer, and vfat
// and exFAT where the kernel has them.
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "format/cp437.h"
#include "tests/support/held_run.h"
#include "tests/support/programs.h"
#include "tests/support/shell.h"
#include "tests/support/test_support.h"

namespace {

using testing_support::BuildArchive;
using testing_support::kNoListOverFiles;
using testing_support::ListOf;
using testing_support::ReadFile;
using testing_support::RunResult;
using testing_support::ScratchDir;
using testing_support::WriteFile;

enum class Kind { kScratch, kTmpfs, kNtfs3g, kLowNtfs3gIgnoreCase, kOverlay, kVfat, kExfat };

const char* NameOf(Kind kind) {
  switch (kind) {
    case Kind::kScratch:
      return "the scratch directory's own";
    case Kind::kTmpfs:
      return "tmpfs";
    case Kind::kNtfs3g:
      return "ntfs-3g";
    case Kind::kLowNtfs3gIgnoreCase:
      return "lowntfs-3g ignore_case";
    case Kind::kOverlay:
      return "overlayfs";
    case Kind::kVfat:
      return "vfat";
    case Kind::kExfat:
      return "exfat";
  }
  return "?";
}

// Runs the command; empty when it succeeded, else what it said (standard output and error).
std::string Failure(const std::string& command) {
  const std::string said = testing_support::Shell(command + " 2>&1 && echo ok");
  return said.ends_with("ok\n") ? "" : said.empty() ? "failed" : said;
}

bool KernelHas(const std::string& type) {
  std::ifstream in("/proc/filesystems");
  for (std::string line; std::getline(in, line);)
    if (line.substr(line.find('\t') + 1) == type) return true;
  return false;
}

// A file system of one kind, mounted under `outer` for one test and unmounted at its end. What
// the game directory holds at the start is put there by `fill`: for overlayfs into the lower
// layer, which the mount then makes read-only, the upper one a tmpfs of 8 MiB.
class Mounted {
 public:
  Mounted(const ScratchDir& outer, Kind kind, const std::function<void(const std::string&)>& fill)
      : kind_(kind), path_(outer / "game"), upper_(outer / "upper") {
    mkdir(path_.c_str(), 0755);
    const std::string image = outer / "disk.img";
    switch (kind) {
      case Kind::kScratch:
        break;
      case Kind::kTmpfs:
        if (mount("tmpfs", path_.c_str(), "tmpfs", 0, "size=16m") != 0)
          reason_ = std::strerror(errno);
        break;
      case Kind::kNtfs3g:
      case Kind::kLowNtfs3gIgnoreCase: {
        const char* driver = kind == Kind::kNtfs3g ? "ntfs-3g" : "lowntfs-3g -o ignore_case";
        reason_ = Failure("truncate -s 32M '" + image + "' && mkfs.ntfs -F -Q -q '" + image +
                          "' && " + driver + " '" + image + "' '" + path_ + "'");
        break;
      }
      case Kind::kOverlay: {
        const std::string lower = outer / "lower";
        mkdir(lower.c_str(), 0755);
        fill(lower);
        mkdir(upper_.c_str(), 0755);
        if (mount("tmpfs", upper_.c_str(), "tmpfs", 0, "size=8m") != 0) {
          reason_ = std::string("tmpfs: ") + std::strerror(errno);
          break;
        }
        upperMounted_ = true;
        mkdir((upper_ + "/up").c_str(), 0755);
        mkdir((upper_ + "/work").c_str(), 0755);
        const std::string options =
            "lowerdir=" + lower + ",upperdir=" + upper_ + "/up,workdir=" + upper_ + "/work";
        if (mount("overlay", path_.c_str(), "overlay", 0, options.c_str()) != 0)
          reason_ = std::string("overlay: ") + std::strerror(errno);
        break;
      }
      case Kind::kVfat:
      case Kind::kExfat: {
        const std::string type = kind == Kind::kVfat ? "vfat" : "exfat";
        if (!KernelHas(type))
          reason_ = "the kernel has no " + type + " (not in /proc/filesystems)";
        else
          reason_ = Failure("truncate -s 32M '" + image + "' && mkfs." + type + " '" + image +
                            "' && mount -o loop -t " + type + " '" + image + "' '" + path_ + "'");
        break;
      }
    }
    mounted_ = reason_.empty();
    if (mounted_ && kind != Kind::kOverlay) fill(path_);
  }
  ~Mounted() {
    if (mounted_ && kind_ != Kind::kScratch && umount2(path_.c_str(), 0) != 0)
      umount2(path_.c_str(), MNT_DETACH);
    if (upperMounted_) umount2(upper_.c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }
  const std::string& reason() const { return reason_; }
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }
  // Overlayfs: the names in the upper layer, what the runs wrote or copied up.
  std::vector<std::string> UpperNames() const {
    std::vector<std::string> names;
    if (DIR* dir = opendir((upper_ + "/up").c_str())) {
      while (dirent* e = readdir(dir))
        if (e->d_name[0] != '.' || (e->d_name[1] != '\0' && e->d_name[1] != '.'))
          names.push_back(e->d_name);
      closedir(dir);
    }
    return names;
  }

 private:
  Kind kind_;
  std::string path_, upper_;
  bool mounted_ = false, upperMounted_ = false;
  std::string reason_;
};

const Kind kEveryKind[] = {Kind::kScratch, Kind::kTmpfs, Kind::kNtfs3g, Kind::kLowNtfs3gIgnoreCase,
                           Kind::kOverlay, Kind::kVfat,  Kind::kExfat};

// Unpack, then repack, gives the archive back byte for byte, and a second run started while the
// first is held mid-run ends at once with its answer: the directory lock holds there too.
TEST(FileSystemsTest, UnpackThenRepackIsExactAndTheLockHolds) {
  testing_support::Members members;
  for (int i = 0; i < 1500; ++i)
    members.emplace_back("M" + std::to_string(i) + ".SHP",
                         std::string(100 + i % 300, 'a' + i % 26));
  members.emplace_back("EMPTY.PAL", "");
  // The PC's characters: on disk in UTF-8, in the list as the archive's bytes.
  members.emplace_back("\x8E\x99\x81.SHP", "umlauts");
  members.emplace_back("\xE1\xE2\xE4.PAL", "greek");
  const std::string archive = BuildArchive(members);
  std::vector<std::string> names;
  for (const auto& [name, bytes] : members) names.push_back(name);
  int tried = 0;
  for (Kind kind : kEveryKind) {
    SCOPED_TRACE(NameOf(kind));
    ScratchDir outer;
    Mounted disk(outer, kind,
                 [&](const std::string& dir) { WriteFile(dir + "/Kavlen2.dat", archive); });
    if (!disk.mounted()) {
      std::printf("%s skipped: %s\n", NameOf(kind), disk.reason().c_str());
      continue;
    }
    ++tried;
    const int first = testing_support::Start(UNPACKER_PATH, disk.path());
    if (testing_support::StoppedOnceThere(first, disk.path(), "$filelst.txt.new")) {
      RunResult second = testing_support::Repack(disk.path());
      EXPECT_EQ(second.exitCode, 5);
      EXPECT_TRUE(second.out.ends_with("Runtime error 005 at 0001:0046.\r\n")) << second.out;
      kill(first, SIGCONT);
      EXPECT_EQ(testing_support::Wait(first), 0);
    } else {
      std::printf("%s: the unpack ended before it was held\n", NameOf(kind));
    }
    for (const auto& [name, bytes] : members)
      ASSERT_EQ(ReadFile(disk / format::NameToUtf8(name)), bytes) << name;
    EXPECT_EQ(ReadFile(disk / "\u00C4\u00D6\u00FC.SHP"), "umlauts");
    EXPECT_EQ(ReadFile(disk / "\u00DF\u0393\u03A3.PAL"), "greek");
    EXPECT_TRUE(ReadFile(disk / "filelst.txt") == ListOf(names));
    WriteFile(disk / "Kavlen2.dat", "the old archive");
    RunResult repacked = testing_support::Repack(disk.path());
    EXPECT_EQ(repacked.exitCode, 0) << repacked.out;
    EXPECT_TRUE(ReadFile(disk / "Kavlen2.dat") == archive) << "the new archive differs";
  }
  std::printf("%d file systems tried\n", tried);
}

// With the members, the list and the old archive in a read-only lower layer, nothing is copied
// up: members that would not fit the upper layer twice over still make the archive.
TEST(FileSystemsTest, OverlayLowerLayerIsReadWithoutCopyingUp) {
  testing_support::Members members;
  std::vector<std::string> names;
  for (int i = 0; i < 5; ++i) {
    names.push_back("M" + std::to_string(i) + ".SHP");
    members.emplace_back(names.back(), std::string(1 << 20, static_cast<char>('0' + i)));
  }
  ScratchDir outer;
  Mounted disk(outer, Kind::kOverlay, [&](const std::string& dir) {
    for (const auto& [name, bytes] : members) WriteFile(dir + "/" + name, bytes);
    WriteFile(dir + "/filelst.txt", ListOf(names));
    WriteFile(dir + "/Kavlen2.dat", "the old archive");
  });
  if (!disk.mounted()) GTEST_SKIP() << disk.reason();
  RunResult r = testing_support::Repack(disk.path());
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_TRUE(ReadFile(disk / "Kavlen2.dat") == BuildArchive(members)) << "the new archive differs";
  EXPECT_EQ(disk.UpperNames(), std::vector<std::string>{"Kavlen2.dat"});
}

// A directory unpacked by an earlier version, or a DOS emulator, names its files by their stored
// bytes: where no UTF-8 spelling is there, the listed name finds those, by the case rule too.
TEST(FileSystemsTest, FilesNamedByTheirStoredBytesStillRepack) {
  const testing_support::Members members = {
      {"\x8E\x99\x81.SHP", "umlauts"}, {"\xE1\xE2\xE4.PAL", "greek"}, {"PLAIN.SHP", "plain"}};
  for (Kind kind : {Kind::kScratch, Kind::kTmpfs}) {
    SCOPED_TRACE(NameOf(kind));
    ScratchDir outer;
    Mounted disk(outer, kind, [&](const std::string& dir) {
      WriteFile(dir + "/\x8E\x99\x81.SHP", "umlauts");
      WriteFile(dir + "/\xE1\xE2\xE4.pal", "greek");  // another case, as well
      WriteFile(dir + "/PLAIN.SHP", "plain");
      WriteFile(dir + "/filelst.txt",
                ListOf({"\x8E\x99\x81.SHP", "\xE1\xE2\xE4.PAL", "PLAIN.SHP"}));
    });
    if (!disk.mounted()) {
      std::printf("%s skipped: %s\n", NameOf(kind), disk.reason().c_str());
      continue;
    }
    RunResult r = testing_support::Repack(disk.path());
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_TRUE(ReadFile(disk / "Kavlen2.dat") == BuildArchive(members));
  }
}

// Where the file system folds case beyond ASCII, two members DOS tells apart (capital and small
// sigma, E4h and E5h) land on one file: the second is refused, naming both, and the first
// member's bytes stay; the same name twice still replaces. No list names the small sigma over
// the capital's file.
TEST(FileSystemsTest, NoSilentMergeWhereTheFileSystemFoldsMore) {
  ScratchDir outer;
  const std::string archive = BuildArchive({{"\xE4.SHP", "capital"},
                                            {"A.SHP", "a"},
                                            {"\xE5.SHP", "small"},
                                            {"B.SHP", "first b"},
                                            {"B.SHP", "second b"}});
  Mounted disk(outer, Kind::kLowNtfs3gIgnoreCase,
               [&](const std::string& dir) { WriteFile(dir + "/Kavlen2.dat", archive); });
  if (!disk.mounted()) GTEST_SKIP() << disk.reason();
  RunResult r = testing_support::Unpack(disk.path());
  EXPECT_EQ(r.exitCode, 3);
  EXPECT_EQ(r.err,
            "unpacker: entry 2 \"\\xE5.SHP\" was not written\n"
            "unpacker: the file system takes it for the name of entry 0 \"\\xE4.SHP\"\n"
            "unpacker: writing it would replace that entry's file\n" +
                kNoListOverFiles);
  EXPECT_EQ(ReadFile(disk / "\u03A3.SHP"), "capital");
  EXPECT_EQ(ReadFile(disk / "A.SHP"), "a");
  EXPECT_EQ(ReadFile(disk / "B.SHP"), "second b");
  EXPECT_FALSE(testing_support::Exists(disk / "filelst.txt"));
  RunResult repacked = testing_support::Repack(disk.path());
  EXPECT_EQ(repacked.exitCode, 1) << repacked.out;
  EXPECT_NE(repacked.out.find("Filelst.txt not found"), std::string::npos) << repacked.out;
  EXPECT_TRUE(ReadFile(disk / "Kavlen2.dat") == archive);
}

// A user's own file that DOS tells apart from a member's name, but that the file system takes
// for it, is never written over: the member is refused naming the file, the file stays, and no
// list names it for the member.
TEST(FileSystemsTest, AUsersFileTheFileSystemFoldsAMemberOntoIsKept) {
  ScratchDir outer;
  const std::string archive = BuildArchive({{"\xE5.SHP", "small"}, {"A.SHP", "a"}});
  Mounted disk(outer, Kind::kLowNtfs3gIgnoreCase, [&](const std::string& dir) {
    WriteFile(dir + "/Kavlen2.dat", archive);
    WriteFile(dir + "/\u03A3.SHP", "the user's");
  });
  if (!disk.mounted()) GTEST_SKIP() << disk.reason();
  RunResult r = testing_support::Unpack(disk.path());
  EXPECT_EQ(r.exitCode, 3);
  // The file system shows its names in small letters: the file is named as it shows it.
  EXPECT_EQ(r.err,
            "unpacker: entry 0 \"\\xE5.SHP\" was not written\n"
            "unpacker: the file system takes it for the file \"\\xE5.shp\"\n"
            "unpacker: that file was there before and is kept\n" +
                kNoListOverFiles);
  EXPECT_EQ(ReadFile(disk / "\u03A3.SHP"), "the user's");
  EXPECT_EQ(ReadFile(disk / "A.SHP"), "a");
  EXPECT_FALSE(testing_support::Exists(disk / "filelst.txt"));
}

// A name's stored bytes find only a file named by those very bytes, and only where they are no
// UTF-8 spelling of another name of the PC: C3 A9 is both "├⌐" and the UTF-8 of "é" (82h),
// whose file it never takes. In either order both members are written under their own UTF-8
// spellings, a user's "é.SHP" stays, and the repacker finds each member's own file.
TEST(FileSystemsTest, StoredBytesNeverTakeAnotherNamesFile) {
  const std::string boxes = "\xC3\xA9.SHP";                  // "├⌐.SHP"
  const std::string greek = "\xE2\x94\x9C\xE2\x8C\x90.SHP";  // "Γö£ΓîÉ.SHP", and the UTF-8 of "├⌐"
  const testing_support::Members orders[] = {{{boxes, "one"}, {greek, "two"}},
                                             {{greek, "two"}, {boxes, "one"}}};
  for (const testing_support::Members& members : orders) {
    SCOPED_TRACE(members.front().first);
    ScratchDir dir;
    const std::string archive = BuildArchive(members);
    WriteFile(dir / "Kavlen2.dat", archive);
    WriteFile(dir / "\u00E9.SHP", "the user's");
    RunResult r = testing_support::Unpack(dir);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(ReadFile(dir / "\u251C\u2310.SHP"), "one");
    EXPECT_EQ(ReadFile(dir / format::NameToUtf8(greek)), "two");
    EXPECT_EQ(ReadFile(dir / "\u00E9.SHP"), "the user's");
    WriteFile(dir / "Kavlen2.dat", "the old archive");
    RunResult repacked = testing_support::Repack(dir);
    EXPECT_EQ(repacked.exitCode, 0) << repacked.out;
    EXPECT_TRUE(ReadFile(dir / "Kavlen2.dat") == archive);
    // Without its own file the name is missing: "é.SHP" is not its file.
    ASSERT_EQ(std::remove((dir / "\u251C\u2310.SHP").c_str()), 0);
    repacked = testing_support::Repack(dir);
    EXPECT_EQ(repacked.exitCode, 1) << repacked.out;
    EXPECT_NE(repacked.out.find("ERROR! Missing :\u251C\u2310.SHP"), std::string::npos);
    EXPECT_TRUE(ReadFile(dir / "Kavlen2.dat") == archive);
  }
}

// A member that cannot be created for want of room on the disk (here no inode left) ends the
// run with no list, and says so: a list would vouch for a directory that lacks the member, or
// holds its stale bytes from an earlier unpack. The members written stay; the repacker finds no
// list.
TEST(FileSystemsTest, AMemberThatCannotBeCreatedLeavesNoList) {
  testing_support::Members members;
  for (int i = 0; i < 10; ++i) members.emplace_back("M" + std::to_string(i) + ".SHP", "new");
  ScratchDir outer;
  const std::string game = outer / "game";
  mkdir(game.c_str(), 0755);
  if (mount("tmpfs", game.c_str(), "tmpfs", 0, "size=4m,nr_inodes=8") != 0)
    GTEST_SKIP() << "tmpfs: " << std::strerror(errno);
  WriteFile(game + "/Kavlen2.dat", BuildArchive(members));
  WriteFile(game + "/filelst.txt", ListOf({"M0.SHP"}));
  WriteFile(game + "/M0.SHP", "old");
  RunResult r = testing_support::Unpack(game);
  const bool listed = access((game + "/filelst.txt").c_str(), F_OK) == 0;
  const bool workLeft = access((game + "/$filelst.txt.new").c_str(), F_OK) == 0;
  const std::string first = ReadFile(game + "/M0.SHP");
  RunResult repacked = testing_support::Repack(game);
  umount2(game.c_str(), MNT_DETACH);
  EXPECT_EQ(r.exitCode, 3);
  EXPECT_TRUE(r.err.starts_with("unpacker: the disk has no room for another file at entry "))
      << r.err;
  EXPECT_TRUE(
      r.err.ends_with(" before it are whole; its file could not be created\n"
                      "unpacker: no filelst.txt was written: make room on the disk and "
                      "unpack again\n"))
      << r.err;
  EXPECT_FALSE(listed);
  EXPECT_FALSE(workLeft);
  EXPECT_EQ(first, "new");
  EXPECT_EQ(repacked.exitCode, 1);
}

}  // namespace
