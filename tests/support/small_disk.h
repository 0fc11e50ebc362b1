// A small tmpfs of the test's own, for real full and read-only disks. POSIX only: mounting
// needs the right to mount (root, or a namespace of one's own); where it is missing the disk
// is not mounted and the test skips with the reason.
#pragma once

#include <sys/mount.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "tests/support/test_support.h"

namespace testing_support {

// Mounted at "disk" in `outer` with the mount options `size` (e.g. "size=64k,nr_inodes=4"),
// unmounted at the end.
class SmallDisk {
 public:
  SmallDisk(const ScratchDir& outer, const char* size) : path_(outer / "disk") {
    mkdir(path_.c_str(), 0755);
    mounted_ = mount("tmpfs", path_.c_str(), "tmpfs", 0, size) == 0;
    if (!mounted_) reason_ = std::strerror(errno);
  }
  ~SmallDisk() {
    if (mounted_) umount2(path_.c_str(), MNT_DETACH);
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;

  bool mounted() const { return mounted_; }
  const std::string& reason() const { return reason_; }
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }
  bool MakeReadOnly() const {
    return mount(nullptr, path_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
  }

 private:
  std::string path_;
  bool mounted_ = false;
  std::string reason_;
};

}  // namespace testing_support
