#include "dos/error_numbers.h"

#include <cerrno>

#include "dos/file_services.h"

namespace dos {
namespace {

// Win32 codes by their numbers, so that the table builds, and is tested, on every host.
constexpr std::uint32_t kWin32HandleDiskFull = 39;    // ERROR_HANDLE_DISK_FULL
constexpr std::uint32_t kWin32FileExists = 80;        // ERROR_FILE_EXISTS
constexpr std::uint32_t kWin32LastDosCode = 88;       // ERROR_NET_WRITE_FAULT, DOS's last
constexpr std::uint32_t kWin32DiskFull = 112;         // ERROR_DISK_FULL
constexpr std::uint32_t kWin32BadName = 123;          // ERROR_INVALID_NAME
constexpr std::uint32_t kWin32NegativeSeek = 131;     // ERROR_NEGATIVE_SEEK
constexpr std::uint32_t kWin32AlreadyExists = 183;    // ERROR_ALREADY_EXISTS
constexpr std::uint32_t kWin32NameTooLong = 206;      // ERROR_FILENAME_EXCED_RANGE
constexpr std::uint32_t kWin32CantAccessFile = 1920;  // ERROR_CANT_ACCESS_FILE (a link)

}  // namespace

std::uint16_t FromWin32(std::uint32_t code, FileCall call) {
  if (code == 0) return 0;
  if (code >= 19 && code <= 31) return static_cast<std::uint16_t>(150 + (code - 19));
  switch (code) {
    case kWin32HandleDiskFull:
    case kWin32DiskFull:
      return call == FileCall::kCreate ? kAccessDenied : kDiskFull;
    case kWin32FileExists:
    case kWin32AlreadyExists:
    case kWin32CantAccessFile:
      return call == FileCall::kCreate ? kAccessDenied : kGeneralFailure;
    case kWin32BadName:
    case kWin32NameTooLong:
      return kPathNotFound;
    case kWin32NegativeSeek:
      return kInvalidAccess;
    default:
      break;
  }
  return code <= kWin32LastDosCode ? static_cast<std::uint16_t>(code)
                                   : static_cast<std::uint16_t>(kGeneralFailure);
}

std::uint16_t FromErrno(int error, FileCall call) {
  // A spent quota is a full disk; the host names its number (none on Windows).
  if (error == host::kErrorQuota) error = ENOSPC;
  switch (error) {
    case 0:
      return 0;
    case ENOENT:
      return kFileNotFound;
    case ENOTDIR:
      return kPathNotFound;
    case EMFILE:
    case ENFILE:
      return kTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EISDIR:
      return kAccessDenied;
    case EBADF:
      return kInvalidHandle;
    case EINVAL:
      return kInvalidAccess;
    // DOS answered a full directory on a create with "access denied", a full disk only on a
    // write; a name taken meanwhile, or a link, is no room for the new file either.
    case ENOSPC:
      return call == FileCall::kCreate ? kAccessDenied : kDiskFull;
    case EEXIST:
      return call == FileCall::kCreate ? kAccessDenied : kGeneralFailure;
    case ELOOP:
      return kAccessDenied;  // a link where none may be followed
    case EFBIG:
      return kDiskFull;
    case EROFS:
      return kWriteProtected;
    case EIO:
      return kDataError;
    default:
      return kGeneralFailure;
  }
}

std::uint16_t DosError(host::SystemError error, FileCall call) {
  return host::kWin32Errors ? FromWin32(static_cast<std::uint32_t>(error.Number()), call)
                            : FromErrno(error.Number(), call);
}

}  // namespace dos
