/*
 * Carries out the portable file calls with POSIX system calls, a FileHandle being the descriptor
 * number widened. Open yields the handle that reads, writes, seeks and flushes take until Close
 * ends it; the handle LockDirectory gives is a descriptor too. Failures come from errno and go
 * back as a SystemError. Both status calls meet in Fill, and ListMatching is a filter laid over
 * ListDirectory. File positions live in the kernel; the one thing remembered here is the process's
 * user number.
 */
#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "host/calls_posix.h"
#include "host/files.h"

namespace host {

// The extern declarations in the header give these constants external linkage; a const defined
// without them would be private to this file.
const SystemError kErrorNotFound = ENOENT;
const SystemError kErrorDiskFull = ENOSPC;
const SystemError kErrorNoReader = ENXIO;
const SystemError kErrorLockTaken = EWOULDBLOCK;
const SystemError kErrorQuota = EDQUOT;
const SystemError kErrorTooLarge = EFBIG;
const SystemError kErrorTooMany = EMFILE;
const SystemError kErrorExists = EEXIST;
const SystemError kErrorBadName = EINVAL, kErrorNameTooLong = ENAMETOOLONG;
const SystemError kErrorNameBytes = EILSEQ;
const bool kFlushesWholeFileSystem = true;
const bool kNamesIgnoreCase = false;
const bool kNamesAreBytes = true;
const bool kWindowsNameRules = false;
const bool kWin32Errors = false;

namespace {

int Fd(FileHandle file) { return static_cast<int>(file); }

// Must run before any other call that may set errno, cleanup such as close included.
SystemError LastError() { return errno; }

// The process never changes its user: asked once, not at every status.
const uid_t kOwnUser = geteuid();

// The kind comes from the mode bits and the DOS attributes are built from mode and name. A regular
// file "dir/.x" with mode 0444 gets 0x20, then 0x01 for read-only and 0x02 for the dot: 0x23.
void Fill(std::string_view name, const struct stat& st, FileStatus& status) {
  status.kind = S_ISREG(st.st_mode)   ? FileKind::kRegular
                : S_ISDIR(st.st_mode) ? FileKind::kDirectory
                : S_ISLNK(st.st_mode) ? FileKind::kLink
                                      : FileKind::kOther;
  status.size = st.st_size;
  // DOS's read-only attribute is the owner's write bit: without it, read-only for everyone.
  status.readOnly = (st.st_mode & S_IWUSR) == 0;
  status.readable = st.st_uid == kOwnUser && (st.st_mode & S_IRUSR) != 0;
  std::uint8_t attributes = S_ISDIR(st.st_mode) ? 0x10 : 0x20;
  if (status.readOnly) attributes |= 0x01;
  // A leading dot is what hides a file here.
  const std::size_t slash = name.rfind('/');
  // For "dir/.x" the slash is at 3, so the last part starts at 4. An empty name, or one ending in
  // a slash, leaves first at name.size(), which the bounds test below catches.
  const std::size_t first = slash == std::string_view::npos ? 0 : slash + 1;
  if (first < name.size() && name[first] == '.') attributes |= 0x02;
  status.attributes = attributes;
  status.device = st.st_dev;
  status.number = st.st_ino;
  status.links = static_cast<std::uint32_t>(st.st_nlink);
  // Widened to 64 bits before the multiplication: 2 s and 5 ns give 2000000005.
  status.modified = std::int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec;
  status.changed = std::int64_t{st.st_ctim.tv_sec} * 1000000000 + st.st_ctim.tv_nsec;
}

}  // namespace

SystemError Open(const char* name, unsigned flags, FileHandle& file) {
  file = kNoFile;
  // With neither kRead nor kWrite the file is opened for reading.
  int mode = (flags & kRead) && (flags & kWrite) ? O_RDWR : (flags & kWrite) ? O_WRONLY : O_RDONLY;
  if (flags & kCreate) mode |= O_CREAT;
  if (flags & kExclusive) mode |= O_EXCL;
  if (flags & kTruncate) mode |= O_TRUNC;
  if (flags & kNoFollow) mode |= O_NOFOLLOW;
  if (flags & kNonBlocking) mode |= O_NONBLOCK;
  // The umask takes its bits from 0666 when a file is created. O_CLOEXEC keeps the descriptor out
  // of programs this process executes.
  const int fd = open(name, mode | O_CLOEXEC, 0666);
  if (fd < 0) return LastError();
  file = fd;
  return 0;
}

SystemError Close(FileHandle file) {
  // The descriptor is gone even when close reports an error; never retry it.
  if (close(Fd(file)) != 0 && errno != EINTR) return LastError();
  return 0;
}

SystemError EndNonBlocking(FileHandle file) {
  // F_SETFL replaces the whole set of status flags, so the current ones are read first and only
  // O_NONBLOCK is taken out.
  const int flags = fcntl(Fd(file), F_GETFL);
  if (flags < 0 || fcntl(Fd(file), F_SETFL, flags & ~O_NONBLOCK) != 0) return LastError();
  return 0;
}

SystemError StatusOf(FileHandle file, FileStatus& status) {
  struct stat st;
  if (fstat(Fd(file), &st) != 0) return LastError();
  // No name is known here, so the hidden bit stays off even for a file that StatusOfName would
  // report as hidden.
  Fill("", st, status);
  return 0;
}

SystemError StatusOfName(const char* name, bool followLinks, FileStatus& status) {
  struct stat st;
  if ((followLinks ? stat(name, &st) : lstat(name, &st)) != 0) return LastError();
  Fill(name, st, status);
  return 0;
}

SystemError Read(FileHandle file, void* buffer, std::size_t count, std::size_t& got) {
  return Transfer(got, [&] { return read(Fd(file), buffer, count); });
}

SystemError ReadAt(FileHandle file, std::int64_t position, void* buffer, std::size_t count,
                   std::size_t& got) {
  return Transfer(got,
                  [&] { return pread(Fd(file), buffer, count, static_cast<off_t>(position)); });
}

SystemError Write(FileHandle file, const void* buffer, std::size_t count, std::size_t& written) {
  return Transfer(written, [&] { return write(Fd(file), buffer, count); });
}

// A descriptor without a position, such as a pipe, fails here, and position stays 0.
SystemError Seek(FileHandle file, std::int64_t offset, SeekFrom from, std::int64_t& position) {
  position = 0;
  const int whence = from == SeekFrom::kStart     ? SEEK_SET
                     : from == SeekFrom::kCurrent ? SEEK_CUR
                                                  : SEEK_END;
  const off_t at = lseek(Fd(file), static_cast<off_t>(offset), whence);
  if (at < 0) return LastError();
  position = at;
  return 0;
}

// Growing a file fills the new part with zero bytes; the file position stays where it was, even
// past a new, shorter end.
SystemError Truncate(FileHandle file, std::int64_t size) {
  if (ftruncate(Fd(file), static_cast<off_t>(size)) != 0) return LastError();
  return 0;
}

SystemError Flush(FileHandle file) {
  if (fsync(Fd(file)) != 0) return LastError();
  return 0;
}

SystemError Remove(const std::string& name) {
  if (unlink(name.c_str()) != 0) return LastError();
  return 0;
}

// Both names must lie on one file system, or rename fails with EXDEV. The new entry is not flushed
// here; that takes FlushDirectory on the folder.
SystemError RenameReplacing(const std::string& from, const std::string& to) {
  if (rename(from.c_str(), to.c_str()) != 0) return LastError();
  return 0;
}

SystemError FlushDirectory(const std::string& folder) {
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // A directory that may be written but not read cannot be opened to be flushed: its names, as
  // those of a file system that cannot flush a directory (EINVAL), reach the disk as it keeps
  // them.
  if (fd < 0) return errno == EACCES ? 0 : LastError();
  // The error is fixed before close, which could overwrite errno.
  const SystemError error = fsync(fd) != 0 && errno != EINVAL ? LastError() : 0;
  close(fd);
  return error;
}

bool MayWriteIn(const std::string& folder) { return access(folder.c_str(), W_OK | X_OK) == 0; }

SystemError LockDirectory(const std::string& folder, FileHandle& lock) {
  lock = kNoFile;
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return LastError();
  // LOCK_NB makes a lock held elsewhere fail at once with EWOULDBLOCK, the number kErrorLockTaken
  // holds.
  if (RetryInterrupted([fd] { return flock(fd, LOCK_EX | LOCK_NB); }) != 0) {
    const SystemError error = LastError();
    close(fd);
    return error;
  }
  // The descriptor stays open on purpose: the lock belongs to it and goes when it is closed.
  lock = fd;
  return 0;
}

std::string StoredSpelling(const std::string& name) { return name; }

SystemError ListDirectory(const std::string& folder,
                          const std::function<bool(const std::string& name)>& each) {
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return LastError();
  while (dirent* e = readdir(dir)) {
    // Copied, because the next readdir may overwrite the entry.
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    // Stopping early at the caller's wish still counts as success.
    if (!each(name)) break;
  }
  closedir(dir);
  return 0;
}

SystemError ListMatching(const std::string& folder, const std::string& pattern,
                         const std::function<bool(const std::string& name)>& each) {
  return ListDirectory(folder, [&](const std::string& name) {
    // A name that does not match yields true, so the listing goes on; a match yields the answer of
    // each. With "*.TXT", "a.txt" reaches each and "a.doc" is passed over. Without FNM_PERIOD, '*'
    // matches a leading dot too.
    return fnmatch(pattern.c_str(), name.c_str(), FNM_CASEFOLD) != 0 || each(name);
  });
}

std::filesystem::path NativePath(const std::string& name) { return std::filesystem::path(name); }

std::string NameOf(const std::filesystem::path& path) { return path.native(); }

std::string Describe(SystemError error) { return std::strerror(error.Number()); }

}  // namespace host
