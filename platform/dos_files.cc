/*
 * Carries out DOS-style file calls with POSIX ones, returning 0 or a DOS error code that is mostly
 * made from errno by FromErrno. Names pass through a case rule: Open, GetAttributes and FindFirst
 * try the exact name first and look up another spelling only when it is missing, while Create and
 * Delete resolve the name at once. The look-ups share the index from CurrentDirectoryNames, so the
 * calls that make, remove or rename a file also report it there. Open and Create hand out a
 * descriptor as the handle, which the reading, writing and seeking calls use until Close resets it
 * to kNoHandle.
 */
#include "platform/dos_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>

#include "format/bare_name.h"
#include "format/file_copy.h"

namespace platform::dos {
namespace {

// Judged by the owner's write bit alone, not by what the current user may do: mode 0444 counts as
// read-only even for root, whom the system would let write.
bool ReadOnly(const struct stat& st) { return (st.st_mode & S_IWUSR) == 0; }

std::string Resolved(const std::string& name) {
  return format::CurrentDirectoryNames().Resolve(name);
}

// Runs `attempt` (a system call returning -1 with errno on failure) on the name as given and,
// only when nothing of that exact name is there, once more on the spelling the case rule finds:
// the common case, an exact name, costs no look-up in the name index.
template <typename Attempt>
int WithCaseRule(const std::string& name, std::string& used, Attempt attempt) {
  // `used` ends as the spelling tried last, so the caller can repeat the attempt on it or report
  // the name really found.
  used = name;
  int result = attempt(name);
  if (result < 0 && errno == ENOENT) {
    const std::string other = Resolved(name);
    if (other != name) {
      used = other;
      result = attempt(other);
    }
  }
  return result;
}

std::uint8_t AttributesOf(const std::string& name, const struct stat& st) {
  std::uint8_t attributes = S_ISDIR(st.st_mode) ? kDirectoryAttribute : kArchiveAttribute;
  if (ReadOnly(st)) attributes |= kReadOnlyAttribute;
  const std::size_t slash = name.rfind('/');
  // The dot is looked for in the last part of the path: for "dir/.x" the slash is at 3 and name[4]
  // is tested, while without a slash the test is on name[0].
  if (name[slash == std::string::npos ? 0 : slash + 1] == '.') attributes |= kHiddenAttribute;
  return attributes;
}

}  // namespace

// Zero stays zero, so a caller such as Copy or CommitDirectory can pass its result through without
// testing for success first.
std::uint16_t FromErrno(int error) {
  switch (error) {
    case 0: return 0;
    case ENOENT: return kFileNotFound;
    case ENOTDIR: return kPathNotFound;
    case EMFILE: case ENFILE: return kTooManyOpenFiles;
    case EACCES: case EPERM: case EISDIR: return kAccessDenied;
    case EBADF: return kInvalidHandle;
    case EINVAL: return kInvalidAccess;
    case ENOSPC: case EDQUOT: case EFBIG: return kDiskFull;
    case EROFS: return kWriteProtected;
    case EIO: return kDataError;
    default: return kGeneralFailure;
  }
}

bool HasWildcards(const std::string& name) {
  return name.find_first_of("*?") != std::string::npos;
}

std::uint16_t Open(const std::string& name, Access access, Handle& handle, std::int64_t* size) {
  // Set before any test, so every failure leaves the caller with kNoHandle rather than an old
  // descriptor.
  handle = kNoHandle;
  // The host allows "*" and "?" in file names, so without this test a pattern could open a file
  // literally named that way.
  if (HasWildcards(name)) return kFileNotFound;
  int flags = access == Access::kReadOnly ? O_RDONLY
              : access == Access::kWriteOnly ? O_WRONLY
                                              : O_RDWR;
  // Non-blocking, so that a FIFO cannot hang the open; it is refused below, and a regular file
  // reads and writes the same either way.
  std::string used;
  const auto attempt = [&](const std::string& n) {
    return open(n.c_str(), flags | O_NONBLOCK | O_CLOEXEC);
  };
  int fd = WithCaseRule(name, used, attempt);
  // On a write-protected disk DOS opened for reading and writing all the same and failed only at
  // the first write; reading such a file must work.
  if (fd < 0 && errno == EROFS && access == Access::kReadWrite) {
    // `attempt` captures `flags` by reference, so this assignment changes what the second call
    // asks for; `used` is the spelling that met the write-protected file system.
    flags = O_RDONLY;
    fd = attempt(used);
  }
  if (fd < 0) return FromErrno(errno);
  struct stat st;
  if (fstat(fd, &st) != 0) {
    // Kept aside because close may overwrite errno.
    int error = errno;
    close(fd);
    return FromErrno(error);
  }
  // The tests look at the opened descriptor, so they hold for the very file the handle will name.
  // A directory can be opened for reading on the host and is refused only here.
  if (!S_ISREG(st.st_mode) || (access != Access::kReadOnly && ReadOnly(st))) {
    close(fd);
    return kAccessDenied;
  }
  if (size != nullptr) *size = st.st_size;
  handle = fd;
  return 0;
}

std::uint16_t Create(const std::string& name, Handle& handle) {
  handle = kNoHandle;
  if (HasWildcards(name)) return kPathNotFound;
  // A file already there under another case is written under its own spelling, so no second file
  // differing only in case appears beside it.
  const std::string spelling = Resolved(name);
  const char* path = spelling.c_str();
  struct stat st;
  // lstat describes a link itself; stat would follow it and hide from the tests below that the
  // name is a link.
  bool exists = lstat(path, &st) == 0;
  if (exists) {
    if (S_ISDIR(st.st_mode) || (S_ISREG(st.st_mode) && ReadOnly(st))) return kAccessDenied;
    // A link under the name is replaced, never written through: what it points to, or shares its
    // bytes with, is not this file.
    if (S_ISLNK(st.st_mode) || (S_ISREG(st.st_mode) && st.st_nlink > 1)) {
      // This drops only the name: a link's target, or the other names of a file with a link count
      // above 1, keep their bytes. The file is then made afresh with O_EXCL.
      if (unlink(path) != 0) return FromErrno(errno);
      format::CurrentDirectoryNames().Removed(spelling);
      exists = false;
    } else if (!S_ISREG(st.st_mode)) {
      return kAccessDenied;
    }
  }
  // An existing file is emptied in place and keeps its mode. For a new one, O_EXCL fails with
  // EEXIST if the name has appeared since the lstat, and O_NOFOLLOW gives ELOOP for a link put
  // there meanwhile; both are answered below as access denied.
  const int flags = O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | (exists ? O_TRUNC : O_CREAT | O_EXCL);
  const int fd = open(path, flags, 0666);
  if (fd < 0) {
    // DOS answered a full directory on a create with "access denied", a full disk only on a write.
    if (errno == ENOSPC || errno == EDQUOT || errno == EEXIST || errno == ELOOP) return kAccessDenied;
    return FromErrno(errno);
  }
  format::CurrentDirectoryNames().Added(spelling);
  handle = fd;
  return 0;
}

// Makes one successful read at most, so `got` may be less than `count`; a result of 0 with `got`
// at 0 means end of file when `count` is not 0. Only a read interrupted by a signal is repeated.
std::uint16_t Read(Handle handle, void* buffer, std::size_t count, std::size_t& got) {
  got = 0;
  if (handle == kNoHandle) return kFileNotOpen;
  for (;;) {
    ssize_t n = read(handle, buffer, count);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return FromErrno(errno);
    got = static_cast<std::size_t>(n);
    return 0;
  }
}

// pread leaves the handle's file position alone, so this can be mixed with Read, Write and Seek
// without disturbing them.
std::uint16_t ReadAt(Handle handle, std::uint32_t position, void* buffer, std::size_t count,
                     std::size_t& got) {
  got = 0;
  if (handle == kNoHandle) return kFileNotOpen;
  for (;;) {
    ssize_t n = pread(handle, buffer, count, position);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return FromErrno(errno);
    got = static_cast<std::size_t>(n);
    return 0;
  }
}

// Goes on until everything is taken: if 60 of 100 bytes go in the first call, the next one offers
// the 40 from offset 60. On an error `written` still tells how many bytes went before it.
std::uint16_t Write(Handle handle, const void* buffer, std::size_t count, std::size_t& written) {
  written = 0;
  if (handle == kNoHandle) return kFileNotOpen;
  const auto* bytes = static_cast<const std::uint8_t*>(buffer);
  while (written < count) {
    ssize_t n = write(handle, bytes + written, count - written);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return FromErrno(errno);
    if (n == 0) return kDiskFull;
    written += static_cast<std::size_t>(n);
  }
  return 0;
}

void WriteExactly(Handle handle, const void* buffer, std::size_t count, ErrorPlace place) {
  std::size_t written = 0;
  Check(Write(handle, buffer, count, written), place);
  if (written != count) RunError(kDiskFull, place);
}

std::uint16_t Copy(Handle from, Handle to, std::uint64_t count, std::uint64_t& copied,
                   const std::function<void()>& betweenBlocks) {
  copied = 0;
  if (from == kNoHandle || to == kNoHandle) return kFileNotOpen;
  // CopyBytes answers with an errno value, not a DOS code, hence the mapping.
  return FromErrno(format::CopyBytes(from, nullptr, to, count, copied, betweenBlocks));
}

// `position` is counted from the start of the file whatever the origin, so an offset of 0 from the
// end gives the size. A target before the start fails with EINVAL, reported as kInvalidAccess, and
// leaves `position` at 0.
std::uint16_t Seek(Handle handle, std::int64_t offset, Origin origin, std::int64_t& position) {
  position = 0;
  if (handle == kNoHandle) return kFileNotOpen;
  const int whence = origin == Origin::kStart ? SEEK_SET : origin == Origin::kCurrent ? SEEK_CUR : SEEK_END;
  off_t at = lseek(handle, offset, whence);
  if (at < 0) return FromErrno(errno);
  position = at;
  return 0;
}

std::uint16_t Close(Handle& handle) {
  if (handle == kNoHandle) return kFileNotOpen;
  int fd = handle;
  // Cleared before the close, so a second Close answers kFileNotOpen instead of closing a
  // descriptor number that may since belong to another file.
  handle = kNoHandle;
  // The descriptor is gone even when close reports an error; never retry it.
  if (close(fd) != 0 && errno != EINTR) return FromErrno(errno);
  return 0;
}

std::uint16_t Commit(Handle handle) {
  if (handle == kNoHandle) return kFileNotOpen;
  if (fsync(handle) != 0) return FromErrno(errno);
  return 0;
}

// Flushing a file does not by itself make its directory entry durable, so a new or renamed file
// needs this as well as Commit. It covers the current directory only.
std::uint16_t CommitDirectory() {
  const int fd = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return FromErrno(errno);
  // A file system that cannot flush a directory (EINVAL) keeps its names as it keeps them.
  const int error = fsync(fd) != 0 && errno != EINVAL ? errno : 0;
  close(fd);
  return FromErrno(error);
}

// Unlike Delete, it removes read-only files too, and finding nothing to remove is a success. It
// stops at the first failure, with the spellings before that one already gone.
std::uint16_t RemoveEverySpelling(const std::string& name) {
  if (HasWildcards(name)) return kFileNotFound;
  for (const std::string& spelling : format::CurrentDirectoryNames().Spellings(name)) {
    struct stat st;
    // A name listed in the index but no longer on the disk is passed over.
    if (lstat(spelling.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) return kAccessDenied;
    if (unlink(spelling.c_str()) != 0) return FromErrno(errno);
    format::CurrentDirectoryNames().Removed(spelling);
  }
  return 0;
}

std::uint16_t Delete(const std::string& name) {
  if (HasWildcards(name)) return kFileNotFound;
  const std::string spelling = Resolved(name);
  struct stat st;
  if (lstat(spelling.c_str(), &st) != 0) return FromErrno(errno);
  // The host's unlink asks for write permission on the directory, not on the file, so the
  // read-only rule has to be applied here. A symbolic link is neither case and is itself removed.
  if (S_ISDIR(st.st_mode) || (S_ISREG(st.st_mode) && ReadOnly(st))) return kAccessDenied;
  if (unlink(spelling.c_str()) != 0) return FromErrno(errno);
  format::CurrentDirectoryNames().Removed(spelling);
  return 0;
}

// Both names are taken exactly as given, without the case rule, and an existing file at `to` is
// replaced by the host's rename.
std::uint16_t Rename(const std::string& from, const std::string& to) {
  if (rename(from.c_str(), to.c_str()) != 0) return FromErrno(errno);
  // Removed comes before Added so that a rename onto the same name leaves it in the index.
  format::CurrentDirectoryNames().Removed(from);
  format::CurrentDirectoryNames().Added(to);
  return 0;
}

std::uint16_t GetAttributes(const std::string& name, std::uint8_t& attributes) {
  attributes = 0;
  if (HasWildcards(name)) return kFileNotFound;
  std::string spelling;
  struct stat st;
  // stat follows links, so the directory and read-only bits are those of the target, while the
  // hidden bit comes from the name.
  if (WithCaseRule(name, spelling, [&](const std::string& n) { return stat(n.c_str(), &st); }) != 0)
    return FromErrno(errno);
  attributes = AttributesOf(spelling, st);
  return 0;
}

std::uint16_t FindFirst(const std::string& pattern, std::uint8_t mask, std::string& found) {
  found.clear();
  auto admitted = [mask](std::uint8_t attributes) {
    // Ordinary files always match; the others only when the mask asks for them.
    const std::uint8_t special = attributes & (kHiddenAttribute | kSystemAttribute |
                                               kVolumeAttribute | kDirectoryAttribute);
    // Every special bit the file has must be in the mask: a hidden directory needs both bits.
    // Read-only and archive are not among them, so they never exclude a file.
    return (special & ~mask) == 0;
  };
  struct stat st;
  if (!HasWildcards(pattern)) {
    std::string spelling;
    if (WithCaseRule(pattern, spelling, [&](const std::string& n) { return stat(n.c_str(), &st); }) != 0)
      return FromErrno(errno);
    if (!admitted(AttributesOf(spelling, st))) return kNoMoreFiles;
    found = spelling;
    return 0;
  }
  const std::size_t slash = pattern.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : pattern.substr(0, slash + 1);
  const std::string last = slash == std::string::npos ? pattern : pattern.substr(slash + 1);
  if (HasWildcards(folder)) return kPathNotFound;
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return kPathNotFound;
  std::uint16_t result = kNoMoreFiles;
  // The first admitted match in the directory's own order is returned, and that order is not
  // sorted.
  while (dirent* e = readdir(dir)) {
    const std::string name = e->d_name;
    if (name == "." || name == ".." || fnmatch(last.c_str(), name.c_str(), FNM_CASEFOLD) != 0)
      continue;
    const std::string path = slash == std::string::npos ? name : folder + name;
    // A failed stat, as for a link whose target is gone, skips the entry and the search goes on.
    if (stat(path.c_str(), &st) == 0 && admitted(AttributesOf(path, st))) {
      found = path;
      result = 0;
      break;
    }
  }
  closedir(dir);
  return result;
}

}  // namespace platform::dos
