// DOS-style file services over the host layer, as the repacker's steps use them. Every call
// returns a DOS error number (0 for success; the tables are in error_numbers.h), never the
// host's. Names are bytes up to their first zero byte, as DOS takes them; a bare name finds its
// file by the case rule of the run's Directory (files/bare_name.h), and one holding '*' or '?'
// opens nothing. Read-only is the owner's write bit on POSIX and the attribute on Windows: such a
// file is never opened for writing, created over or deleted, by root neither.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "files/directory.h"
#include "files/safe_open.h"
#include "files/work_file.h"
#include "host/files.h"

namespace dos {

enum ErrorNumber : std::uint16_t {
  kFileNotFound = 2,
  kPathNotFound = 3,
  kTooManyOpenFiles = 4,
  kAccessDenied = 5,
  kInvalidHandle = 6,
  kNotEnoughMemory = 8,
  kInvalidAccess = 12,
  kDiskFull = 101,
  kFileNotOpen = 103,
  kWriteProtected = 150,
  kDataError = 154,
  kGeneralFailure = 162,
};

using Handle = host::FileHandle;
inline constexpr Handle kNoHandle = host::kNoFile;

// kReadIfWritable answers as kReadWrite does (a read-only file gives 5) but asks the host for
// reading only: a file that is only read is never copied up from a read-only layer, and reads
// from read-only media. It never opens what a symbolic link names (5): what goes into an archive
// is a file of this directory, never one a link reaches elsewhere.
enum class Access { kReadOnly = 0, kWriteOnly = 1, kReadWrite = 2, kReadIfWritable = 3 };
enum class Origin { kStart = 0, kCurrent = 1, kEnd = 2 };

// File attributes as DOS reports them.
inline constexpr std::uint8_t kReadOnlyAttribute = 0x01;
inline constexpr std::uint8_t kHiddenAttribute = 0x02;
inline constexpr std::uint8_t kSystemAttribute = 0x04;
inline constexpr std::uint8_t kVolumeAttribute = 0x08;
inline constexpr std::uint8_t kDirectoryAttribute = 0x10;

// Opens an existing regular file. A directory, a device or a FIFO gives 5, as does a read-only
// file (by its status) opened for writing or kReadIfWritable. On a read-only file system an open
// for reading and writing opens for reading instead, as DOS did on a write-protected disk, so
// that only a write fails (150): the same rule as kReadIfWritable.
// What tells one state of a file from another: its identity, size, and the times of its last
// change of bytes and of status. Two equal stamps of an open file mean nothing was written to
// it in between.
struct FileStamp {
  std::uint64_t device = 0, number = 0;
  std::int64_t size = 0, modified = 0, changed = 0;
  std::uint32_t links = 1;  // names the file has
  bool operator==(const FileStamp&) const = default;
};

// `size` and `stamp`, when given, receive the file's size and stamp as it was opened.
std::uint16_t Open(files::Directory& directory, std::string_view name, Access access,
                   Handle& handle, std::int64_t* size = nullptr, FileStamp* stamp = nullptr);
// Open on another thread than the Directory's: the exact spellings only, and only to read
// (kReadOnly, kReadIfWritable; any other access gives 12).
std::uint16_t Open(const files::ExactReads& reads, std::string_view name, Access access,
                   Handle& handle, std::int64_t* size = nullptr, FileStamp* stamp = nullptr);

// Open(name, kReadIfWritable)'s answer told by a status by name, where the status can tell it:
// true with `error` the error Open would give (no free handle aside), and with 0 the file's
// `stamp` as Open would give it; false where only an open can tell (another owner's file, a
// file another program may hold locked). Nothing is opened.
bool OpenTold(files::Directory& directory, std::string_view name, std::uint16_t& error,
              FileStamp& stamp);
// OpenTold on another thread than the Directory's: the exact spellings only.
bool OpenTold(const files::ExactReads& reads, std::string_view name, std::uint16_t& error,
              FileStamp& stamp);

// Opens the file Open(name, kReadIfWritable) opened before, without its status: for a caller
// that holds the file's stamp from then and compares it with Stamp once it has read the file.
// Whatever stands there now may be opened (no file, a directory, a FIFO without blocking), so
// only that comparison tells that it is still the file whose stamp the caller holds.
std::uint16_t OpenSeen(files::Directory& directory, std::string_view name, Handle& handle);
// OpenSeen on another thread than the Directory's: the exact spellings only.
std::uint16_t OpenSeen(const files::ExactReads& reads, std::string_view name, Handle& handle);

// The open file's stamp now; `regular`, when given, whether it is a regular file.
std::uint16_t Stamp(Handle handle, FileStamp& stamp, bool* regular = nullptr);

// Creates a file with normal attributes, or truncates the file the name refers to. A directory,
// a read-only file, a FIFO or a device under the name gives 5, as does a directory with no room
// for the name. A symbolic link, or a file with other hard links, under the name is removed and
// a fresh file created in its place: nothing is ever written through a link.
std::uint16_t Create(files::Directory& directory, const std::string& name, Handle& handle);

// Create for a work file: under exactly `name`, never a file whose name differs from it in
// letter case alone where the file system keeps names as given (files/work_file.h).
std::uint16_t CreateWorkFile(files::Directory& directory, const std::string& name, Handle& handle);

// Reads up to `count` bytes; `got` is 0 at the end of the file.
std::uint16_t Read(Handle handle, void* buffer, std::size_t count, std::size_t& got);

// Reads up to `count` bytes at `position` without moving the file position.
std::uint16_t ReadAt(Handle handle, std::uint32_t position, void* buffer, std::size_t count,
                     std::size_t& got);

// Writes all `count` bytes unless the disk is full: then 101, with `written` what was stored.
std::uint16_t Write(Handle handle, const void* buffer, std::size_t count, std::size_t& written);

// Copies up to `count` bytes from the position of `from` to the position of `to`, in the
// kernel where it can; `copied` falls short of `count` only at the end of `from`. A full disk
// gives 101. `betweenBlocks` runs after each block.
std::uint16_t Copy(Handle from, Handle to, std::uint64_t count, std::uint64_t& copied,
                   const std::function<void()>& betweenBlocks);

// Starts writing `count` bytes at `offset` to the disk, so that the flush before a rename is
// short; a hint whose failure changes nothing.
void StartWriteback(Handle handle, std::int64_t offset, std::int64_t count);

// Moves the file position; `position` is the new one from the start.
std::uint16_t Seek(Handle handle, std::int64_t offset, Origin origin, std::int64_t& position);

// Closes the handle and sets it to kNoHandle.
std::uint16_t Close(Handle& handle);

std::uint16_t Delete(files::Directory& directory, const std::string& name);

// Removes the leftover of a work file under exactly `name`, read-only too; nothing there is no
// error. A directory of that name gives 5.
std::uint16_t RemoveWorkFile(files::Directory& directory, const std::string& name);

// Removes the work file under exactly `name` only while it is the file whose stamp `made` was
// taken as it was created (compared by identity), the removal made durable: 0 also when nothing is
// there, 5 when another file stands there now, which stays.
std::uint16_t RemoveOwnWorkFile(files::Directory& directory, const std::string& name,
                                const FileStamp& made);

// Whether anything is there under exactly the work name `name`.
bool WorkFileThere(const std::string& name);

// The finished work file `handle` in place of `name`: flushed, `beforeRename` run, renamed over
// `name` as given (on FAT by way of `backupName`), flushed once more, the directory's entries
// flushed, closed (the handle becomes kNoHandle); `failed` is the step that gave the error
// (files::PutInPlace).
std::uint16_t PutInPlace(files::Directory& directory, Handle& handle, const std::string& workName,
                         const std::string& name, const std::string& backupName,
                         files::PutStep& failed, const std::function<void()>& beforeRename);

// Whether PutInPlace moves the old file under `name` aside to `backupName` first (FAT).
bool ReplacesInSteps(Handle handle, const std::string& name, const std::string& backupName);

// The attribute query: fails with 2 when nothing of that name is there.
std::uint16_t GetAttributes(files::Directory& directory, std::string_view name,
                            std::uint8_t& attributes);

}  // namespace dos
