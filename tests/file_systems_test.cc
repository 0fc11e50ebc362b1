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

#include "tests/support/held_run.h"
#include "tests/support/programs.h"
#include "tests/support/shell.h"
#include "tests/support/test_support.h"

namespace {

using testing_support::BuildArchive;
using testing_support::ListOf;
using testing_support::ReadFile;
using testing_support::RunResult;
using testing_support::ScratchDir;
using testing_support::WriteFile;

enum class Kind { kTmpfs, kNtfs3g, kLowNtfs3gIgnoreCase, kOverlay, kVfat, kExfat };

const char* NameOf(Kind kind) {
  switch (kind) {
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
      : path_(outer / "game"), upper_(outer / "upper") {
    mkdir(path_.c_str(), 0755);
    const std::string image = outer / "disk.img";
    switch (kind) {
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
    if (mounted_ && umount2(path_.c_str(), 0) != 0) umount2(path_.c_str(), MNT_DETACH);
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
  std::string path_, upper_;
  bool mounted_ = false, upperMounted_ = false;
  std::string reason_;
};

const Kind kEveryKind[] = {Kind::kTmpfs,   Kind::kNtfs3g, Kind::kLowNtfs3gIgnoreCase,
                           Kind::kOverlay, Kind::kVfat,   Kind::kExfat};

// Unpack, then repack, gives the archive back byte for byte, and a second run started while the
// first is held mid-run ends at once with its answer: the directory lock holds there too.
TEST(FileSystemsTest, UnpackThenRepackIsExactAndTheLockHolds) {
  testing_support::Members members;
  for (int i = 0; i < 1500; ++i)
    members.emplace_back("M" + std::to_string(i) + ".SHP",
                         std::string(100 + i % 300, 'a' + i % 26));
  members.emplace_back("EMPTY.PAL", "");
  const std::string archive = BuildArchive(members);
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
    for (const auto& [name, bytes] : members) ASSERT_EQ(ReadFile(disk / name), bytes) << name;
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

}  // namespace
