// The file calls only Linux has: the in-kernel copy, writeback of a range, the flush of a whole
// file system. The portable ones are in files_posix.cc.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "host/calls_posix.h"
#include "host/files.h"

namespace host {
namespace {

int Fd(FileHandle file) { return static_cast<int>(file); }

SystemError LastError() { return errno; }

}  // namespace

SystemError CopyRange(FileHandle in, std::int64_t* inOffset, FileHandle out, std::size_t count,
                      std::size_t& copied) {
  static_assert(sizeof(off_t) == sizeof(std::int64_t));
  return Transfer(copied, [&] {
    return copy_file_range(Fd(in), reinterpret_cast<off_t*>(inOffset), Fd(out), nullptr, count, 0);
  });
}

bool CopyUnsupported(SystemError error) {
  return error == EXDEV || error == ENOSYS || error == EINVAL || error == EOPNOTSUPP ||
         error == EBADF;
}

SystemError StartWriteback(FileHandle file, std::int64_t offset, std::int64_t count) {
  if (sync_file_range(Fd(file), static_cast<off_t>(offset), static_cast<off_t>(count),
                      SYNC_FILE_RANGE_WRITE) != 0)
    return LastError();
  return 0;
}

SystemError FlushFileSystem(FileHandle file) {
  if (syncfs(Fd(file)) != 0) return LastError();
  return 0;
}

}  // namespace host
