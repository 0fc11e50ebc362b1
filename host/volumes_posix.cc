#if defined(__linux__)
#include <sys/vfs.h>
#endif

#include "host/volumes.h"

namespace host {

bool RenamesOverInOneStep(FileHandle file) {
#if defined(__linux__)
  constexpr long kFatMagic = 0x4d44;  // MSDOS_SUPER_MAGIC, for msdos and vfat alike
  struct statfs info;
  if (fstatfs(static_cast<int>(file), &info) != 0) return true;
  return static_cast<long>(info.f_type) != kFatMagic;
#else
  (void)file;
  return true;
#endif
}

}  // namespace host
