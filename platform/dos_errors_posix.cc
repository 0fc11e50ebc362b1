#include <cerrno>

#include "platform/dos_errors.h"
#include "platform/dos_files.h"

namespace platform::dos {

std::uint16_t FromErrno(int error, FileCall call) {
  switch (error) {
    case 0: return 0;
    case ENOENT: return kFileNotFound;
    case ENOTDIR: return kPathNotFound;
    case EMFILE: case ENFILE: return kTooManyOpenFiles;
    case EACCES: case EPERM: case EISDIR: return kAccessDenied;
    case EBADF: return kInvalidHandle;
    case EINVAL: return kInvalidAccess;
    // DOS answered a full directory on a create with "access denied", a full disk only on a
    // write; a name taken meanwhile, or a link, is no room for the new file either.
    case ENOSPC: case EDQUOT: return call == FileCall::kCreate ? kAccessDenied : kDiskFull;
    case EEXIST: case ELOOP: return call == FileCall::kCreate ? kAccessDenied : kGeneralFailure;
    case EFBIG: return kDiskFull;
    case EROFS: return kWriteProtected;
    case EIO: return kDataError;
    default: return kGeneralFailure;
  }
}

std::uint16_t DosError(host::SystemError error, FileCall call) { return FromErrno(error, call); }

}  // namespace platform::dos
