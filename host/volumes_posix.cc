#if defined(__linux__)
#include <sys/vfs.h>
#endif

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "host/volumes.h"

namespace host {
namespace {

#if defined(__linux__)
constexpr long kFatMagic = 0x4d44;  // MSDOS_SUPER_MAGIC, for msdos and vfat alike
constexpr long kTmpfsMagic = 0x01021994, kRamfsMagic = 0x858458f6, kFuseMagic = 0x65735546;
constexpr long kExtMagic = 0xEF53;  // ext2, ext3 and ext4 alike

// The magic number of the file system `file` lies on; false when it cannot be told.
bool FileSystemOf(FileHandle file, long& type) {
  struct statfs info;
  if (fstatfs(static_cast<int>(file), &info) != 0) return false;
  type = static_cast<long>(info.f_type);
  return true;
}
#endif

}  // namespace

bool RenamesOverInOneStep(FileHandle file) {
#if defined(__linux__)
  long type = 0;
  return !FileSystemOf(file, type) || type != kFatMagic;
#else
  (void)file;
  return true;
#endif
}

bool WritebackAheadPays(FileHandle file) {
#if defined(__linux__)
  long type = 0;
  return FileSystemOf(file, type) && type != kTmpfsMagic && type != kRamfsMagic &&
         type != kFuseMagic;
#else
  (void)file;
  return false;
#endif
}

bool WritingAheadPays(FileHandle file) {
#if defined(__linux__)
  long type = 0;
  return FileSystemOf(file, type) &&
         (type == kTmpfsMagic || type == kRamfsMagic || type == kExtMagic);
#else
  (void)file;
  return false;
#endif
}

SystemError RemoveDurably(const std::string& name) {
  // Non-blocking: a FIFO under the name must not hang the open; what cannot be opened is removed
  // all the same.
  const int held = open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  SystemError error = unlink(name.c_str()) != 0 ? errno : 0;
  if (error == 0) error = FlushDirectory(".");
  if (held >= 0) close(held);
  return error;
}

namespace {

// The file RemoveMarkedFileNow removes: written before `marked` is set and read only after, so
// that a handler never sees half a name.
char markedName[64];
std::uint64_t markedDevice = 0, markedNumber = 0;
std::atomic<bool> marked{false};
static_assert(std::atomic<bool>::is_always_lock_free, "a signal handler reads the flag");

}  // namespace

void RemoveAtFatalSignal(const char* name, std::uint64_t device, std::uint64_t number) {
  marked.store(false);
  const std::size_t length = std::strlen(name);
  if (length == 0 || length >= sizeof markedName) return;
  std::memcpy(markedName, name, length + 1);
  markedDevice = device;
  markedNumber = number;
  marked.store(true);
}

void RemoveMarkedFileNow() {
  if (!marked.exchange(false)) return;
  struct stat st;
  // Renamed into place, or replaced by another file: the name is no longer the work file's.
  if (lstat(markedName, &st) != 0 || static_cast<std::uint64_t>(st.st_dev) != markedDevice ||
      static_cast<std::uint64_t>(st.st_ino) != markedNumber)
    return;
  if (unlink(markedName) != 0) return;
  const int directory = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (directory < 0) return;
  fsync(directory);
  close(directory);
}

}  // namespace host
