// The host's file calls, declared once and defined by the twins: files_posix.cc (with
// files_linux.cc beside it for the calls only Linux has) and files_windows.cc. Each reports the
// host's own error number; what it means to a user is the caller's to decide. Names are UTF-8 on
// both hosts (bytes as given on POSIX, UTF-16 for the Win32 calls, never the ANSI page). Files
// are read and written byte for byte.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

namespace host {

// An open file: a descriptor on POSIX; on Windows the twins' record of a HANDLE and its position.
using FileHandle = std::intptr_t;
inline constexpr FileHandle kNoFile = -1;

// The host's own error number (errno or the Win32 code), 0 for success. A type of its own, so
// that a number is never taken for a count or a DOS error, and [[nodiscard]], so that no call's
// failure is dropped unseen: a caller that means to drop one says so with IgnoreError.
class [[nodiscard]] SystemError {
 public:
  constexpr SystemError() = default;
  // Implicit, so that a host call's `return errno;` and `return 0;` stay as short as they read.
  constexpr SystemError(int number) : number_(number) {}
  template <typename T>
  requires std::same_as<T, bool> SystemError(T)
  = delete;  // a truth value is no error number

  constexpr int Number() const { return number_; }
  constexpr explicit operator bool() const { return number_ != 0; }  // true: the call failed
  friend constexpr bool operator==(SystemError, SystemError) = default;

 private:
  int number_ = 0;
};

// For a failure that changes nothing for the caller: a best-effort step whose outcome is said
// otherwise, or cannot be acted on. The call site says why.
constexpr void IgnoreError(SystemError) {}

// The host's numbers for the conditions the programs make or test themselves.
extern const SystemError kErrorNotFound;   // ENOENT, ERROR_FILE_NOT_FOUND
extern const SystemError kErrorDiskFull;   // ENOSPC, ERROR_DISK_FULL
extern const SystemError kErrorNoReader;   // ENXIO: a FIFO without a reader (POSIX only)
extern const SystemError kErrorLockTaken;  // EWOULDBLOCK, ERROR_ALREADY_EXISTS: LockDirectory
extern const SystemError kErrorQuota;      // EDQUOT: a user's quota spent (POSIX only)
extern const SystemError kErrorTooLarge;   // EFBIG, ERROR_FILE_TOO_LARGE: past a file size limit
extern const SystemError kErrorTooMany;    // EMFILE, ERROR_TOO_MANY_OPEN_FILES: no free handle
// An exclusive create that finds the name taken: EEXIST, ERROR_FILE_EXISTS.
extern const SystemError kErrorExists;
// A name the file system will not hold as it is: EINVAL, ENAMETOOLONG, EILSEQ (bytes that are no
// name there); ERROR_INVALID_NAME, ERROR_FILENAME_EXCED_RANGE (none for bytes on Windows: -1).
extern const SystemError kErrorBadName, kErrorNameTooLong, kErrorNameBytes;

// Whether names that differ only in letter case name one file (Windows), so that the host
// itself finds a bare name's file and the programs need no index of the directory.
extern const bool kNamesIgnoreCase;

// Whether names are byte strings, which need not be UTF-8 (POSIX), rather than characters
// (Windows, whose UTF-16 names these calls spell in UTF-8).
extern const bool kNamesAreBytes;

// Whether the host turns device names into the device and drops a last dot or blank, and allows
// neither < > " | ? * nor the codes 01h to 1Fh in names (Windows).
extern const bool kWindowsNameRules;

// Whether SystemError numbers are Win32 codes (Windows) rather than errno values.
extern const bool kWin32Errors;

// How Open treats the name; combine with |.
enum OpenFlags : unsigned {
  kRead = 1u << 0,
  kWrite = 1u << 1,
  kCreate = 1u << 2,       // create the file when it is not there
  kExclusive = 1u << 3,    // with kCreate: fail when anything of that name is there
  kTruncate = 1u << 4,     // cut an existing file to 0 bytes
  kNoFollow = 1u << 5,     // never open what a symbolic link names: POSIX fails, Windows opens
                           // the link itself (StatusOf says kLink) and refuses to truncate it
  kNonBlocking = 1u << 6,  // a FIFO or device cannot hang the open (POSIX)
};

// `name` ends at its first zero byte: a caller may spell it in a buffer of its own, so that an
// open costs no copy of the name.
SystemError Open(const char* name, unsigned flags, FileHandle& file);
inline SystemError Open(const std::string& name, unsigned flags, FileHandle& file) {
  return Open(name.c_str(), flags, file);
}

// Closes the file; the handle is gone even when an error is reported.
SystemError Close(FileHandle file);
// The same where the close can change nothing the caller does or says: a file only read, or one
// given up after a failure that is said already.
inline void CloseQuietly(FileHandle file) { IgnoreError(Close(file)); }

// Back to blocking reads and writes after an open with kNonBlocking.
SystemError EndNonBlocking(FileHandle file);

enum class FileKind { kRegular, kDirectory, kLink, kOther };

struct FileStatus {
  FileKind kind = FileKind::kOther;
  std::int64_t size = 0;
  bool readOnly = false;  // the owner's write bit is off, or the read-only attribute
  // The status alone shows that this process may open the file for reading: it is the file's
  // owner, with the owner's read bit. False where only an open can tell (another owner's file,
  // a file another program holds locked on Windows).
  bool readable = false;
  std::uint8_t attributes =
      0;                     // as DOS reports them: read-only, hidden, system, directory, archive
  std::uint64_t device = 0;  // device and file number: the file's identity
  std::uint64_t number = 0;
  std::uint32_t links = 1;
  // The last change of the bytes and of the status, in the host's own units (nanoseconds on
  // POSIX; 100 ns on Windows, where the change time is the last write's): with the identity and
  // the size, what shows that a file was changed since it was opened.
  std::int64_t modified = 0;
  std::int64_t changed = 0;
};

SystemError StatusOf(FileHandle file, FileStatus& status);
// Of the entry under `name` (up to its first zero byte, as for Open); a symbolic link itself
// when `followLinks` is false.
SystemError StatusOfName(const char* name, bool followLinks, FileStatus& status);
inline SystemError StatusOfName(const std::string& name, bool followLinks, FileStatus& status) {
  return StatusOfName(name.c_str(), followLinks, status);
}

// Up to `count` bytes; `got` is 0 at the end of the file. Interrupted calls are repeated.
SystemError Read(FileHandle file, void* buffer, std::size_t count, std::size_t& got);
// The same at `position`, without moving the file position.
SystemError ReadAt(FileHandle file, std::int64_t position, void* buffer, std::size_t count,
                   std::size_t& got);
// One write of up to `count` bytes at the file position; `written` may fall short of `count`.
SystemError Write(FileHandle file, const void* buffer, std::size_t count, std::size_t& written);

// Copies up to `count` bytes without passing them through the process, from `*inOffset` (moved
// on) or, without one, from the input's position; `copied` is 0 at the input's end. Where the
// host or these two files allow no such copy, the error is one CopyUnsupported accepts.
SystemError CopyRange(FileHandle in, std::int64_t* inOffset, FileHandle out, std::size_t count,
                      std::size_t& copied);
bool CopyUnsupported(SystemError error);

enum class SeekFrom { kStart, kCurrent, kEnd };
SystemError Seek(FileHandle file, std::int64_t offset, SeekFrom from, std::int64_t& position);

SystemError Truncate(FileHandle file, std::int64_t size);

// Flushes the file's data to the disk.
SystemError Flush(FileHandle file);

// Starts writing the `count` bytes at `offset` to the disk without waiting for them (Linux:
// sync_file_range), so that a later Flush has little left to do. Only a hint: where the host has
// no such call it does nothing, and durability still comes from Flush alone.
SystemError StartWriteback(FileHandle file, std::int64_t offset, std::int64_t count);

// Whether FlushFileSystem makes everything written to the file system durable in one call
// (POSIX: syncfs). Where it does not (Windows, where only an administrator may flush a whole
// volume), it flushes the file alone, and a caller flushes each file it wrote.
extern const bool kFlushesWholeFileSystem;

// Flushes the data and the names of everything written to the file system that holds `file`.
SystemError FlushFileSystem(FileHandle file);

// Removes the name (a file or a link, not a directory), whatever the file's attributes: a
// read-only file goes too, as unlink removes it. Refusing read-only files is the caller's.
SystemError Remove(const std::string& name);

// Puts `from` in the place of `to` in one step, replacing a file there, and makes the change
// reach the disk where the host can say so in the same call.
SystemError RenameReplacing(const std::string& from, const std::string& to);

// Flushes the directory's entries to the disk (POSIX; Windows did so in the rename). A directory
// this process may not read, or a file system without such a flush, gives 0: nothing can be done.
SystemError FlushDirectory(const std::string& folder);

// Whether this process may make and remove entries in `folder`, as the host tells before any is
// tried: access for writing and searching (POSIX); true where the host does not tell (Windows,
// whose access lists are not asked).
bool MayWriteIn(const std::string& folder);

// Takes an exclusive lock on the directory without waiting. It is held until `lock` is closed
// or the process ends, however it ends, and leaves nothing on disk: flock on the directory
// itself (POSIX); a named mutex that bears the directory's volume and file number (Windows,
// where a directory takes no byte-range lock). kErrorLockTaken when another process holds it;
// any other error means the host can give no such lock there (a file system without locks).
SystemError LockDirectory(const std::string& folder, FileHandle& lock);

// Calls `each` with every entry name of `folder` but "." and "..", until it returns false.
// Fails when the folder cannot be read.
SystemError ListDirectory(const std::string& folder,
                          const std::function<bool(const std::string& name)>& each);

// The same for the names that match `pattern`, whose '*' and '?' match as the host's own
// search does, without regard to case: fnmatch on POSIX, FindFirstFileExW on Windows.
SystemError ListMatching(const std::string& folder, const std::string& pattern,
                         const std::function<bool(const std::string& name)>& each);

// The spelling under which the current directory holds the file a bare name refers to: on
// POSIX the name itself (the case rule has found it already), on Windows the stored one, which
// the file system matched without regard to case. The name itself when nothing is there.
std::string StoredSpelling(const std::string& name);

// The name as the standard library's paths take it, for code that uses <filesystem> (tests).
std::filesystem::path NativePath(const std::string& name);
std::string NameOf(const std::filesystem::path& path);

// A short English description of the error, for messages.
std::string Describe(SystemError error);

}  // namespace host
