#include <windows.h>

#include <limits>

#include "host/files.h"
#include "host/open_file_windows.h"
#include "host/wide_names_windows.h"

namespace host {

const SystemError kErrorNotFound = ERROR_FILE_NOT_FOUND, kErrorExists = ERROR_FILE_EXISTS;
const SystemError kErrorTooMany = ERROR_TOO_MANY_OPEN_FILES, kErrorDiskFull = ERROR_DISK_FULL;
const SystemError kErrorNoReader = -1, kErrorQuota = -1, kErrorNameBytes = -1;  // none such
const SystemError kErrorLockTaken = ERROR_ALREADY_EXISTS, kErrorBadName = ERROR_INVALID_NAME;
const SystemError kErrorNameTooLong = ERROR_FILENAME_EXCED_RANGE;
const SystemError kErrorTooLarge = ERROR_FILE_TOO_LARGE;
const bool kFlushesWholeFileSystem = false, kNamesIgnoreCase = true, kNamesAreBytes = false;
const bool kWindowsNameRules = true, kWin32Errors = true;

namespace {

SystemError LastError() { return static_cast<SystemError>(GetLastError()); }

// ReadFile and WriteFile take a 32-bit count, so a larger one is cut to 2147483647 and the call
// comes back short: of 3221225472 bytes asked for, at least 1073741825 are left for the caller's
// next call.
DWORD Chunk(std::size_t count) {
  return static_cast<DWORD>(std::min<std::size_t>(count, std::numeric_limits<DWORD>::max() / 2));
}

// One read at `at` (nullptr: at the handle's own position); the end of the file or of a pipe
// reads nothing.
SystemError ReadOnce(HANDLE h, OVERLAPPED* at, void* buffer, std::size_t count, std::size_t& got) {
  got = 0;
  DWORD n = 0;
  if (!ReadFile(h, buffer, Chunk(count), &n, at)) {
    const DWORD error = GetLastError();
    return error == ERROR_HANDLE_EOF || error == ERROR_BROKEN_PIPE ? 0 : LastError();
  }
  got = n;
  return 0;
}

// Sets only the kind, size, read-only flag and attributes; the identity, link count and times stay
// as they were, for StatusOf to fill in.
void FillFromAttributes(DWORD attributes, std::int64_t size, FileStatus& status) {
  // The reparse bit is tested first, as a link to a directory bears the directory bit as well.
  status.kind = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) ? FileKind::kLink
                : (attributes & FILE_ATTRIBUTE_DIRECTORY)   ? FileKind::kDirectory
                                                            : FileKind::kRegular;
  status.size = size;
  status.readOnly = (attributes & FILE_ATTRIBUTE_READONLY) != 0;
  // The DOS attribute bits are the low bits of the Windows ones.
  status.attributes = static_cast<std::uint8_t>(
      attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                    FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_ARCHIVE));
}

SystemError StatusOfHandle(HANDLE h, FileStatus& status) {
  if (GetFileType(h) != FILE_TYPE_DISK) {
    status = FileStatus{};
    return 0;
  }
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(h, &info)) return LastError();
  FillFromAttributes(info.dwFileAttributes,
                     static_cast<std::int64_t>(info.nFileSizeHigh) << 32 | info.nFileSizeLow,
                     status);
  status.device = info.dwVolumeSerialNumber;
  status.number = static_cast<std::uint64_t>(info.nFileIndexHigh) << 32 | info.nFileIndexLow;
  status.links = info.nNumberOfLinks;
  const FILETIME& t = info.ftLastWriteTime;  // the change time too: this call gives none
  status.modified = status.changed = std::int64_t{t.dwHighDateTime} << 32 | t.dwLowDateTime;
  return 0;
}

}  // namespace

SystemError Open(const char* name, unsigned flags, FileHandle& file) {
  file = kNoFile;
  DWORD access = 0;
  if (flags & kRead) access |= GENERIC_READ;
  if (flags & kWrite) access |= GENERIC_WRITE;
  const DWORD disposition = !(flags & kCreate)     ? OPEN_EXISTING
                            : (flags & kExclusive) ? CREATE_NEW
                                                   : OPEN_ALWAYS;
  // Truncating after the open keeps the file's attributes, as an open with O_TRUNC does.
  const DWORD attributes =
      FILE_ATTRIBUTE_NORMAL | ((flags & kNoFollow) ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
  HANDLE h = CreateFileW(WideName(name).c_str(), access,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         disposition, attributes, nullptr);
  if (h == INVALID_HANDLE_VALUE) return LastError();
  // With kNoFollow a link is opened as itself, which StatusOf shows; it is never cut.
  BY_HANDLE_FILE_INFORMATION info;
  if ((flags & kNoFollow) && (flags & kTruncate) && GetFileInformationByHandle(h, &info) &&
      (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    CloseHandle(h);
    return ERROR_CANT_ACCESS_FILE;
  }
  if ((flags & kTruncate) && !SetEndOfFile(h)) {
    const SystemError error = LastError();
    CloseHandle(h);
    return error;
  }
  return Record(h, file);
}

SystemError Close(FileHandle file) {
  const HANDLE h = Handle(file);
  delete &Opened(file);
  return CloseHandle(h) ? 0 : LastError();
}

SystemError EndNonBlocking(FileHandle) { return 0; }

SystemError StatusOf(FileHandle file, FileStatus& status) {
  return StatusOfHandle(Handle(file), status);
}

SystemError StatusOfName(const char* name, bool followLinks, FileStatus& status) {
  const WideName wide(name);
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(wide.c_str(), GetFileExInfoStandard, &data)) return LastError();
  FillFromAttributes(data.dwFileAttributes,
                     static_cast<std::int64_t>(data.nFileSizeHigh) << 32 | data.nFileSizeLow,
                     status);
  if (status.kind == FileKind::kRegular) {
    // The link count and the file's identity come only with a handle: a file with other hard
    // links must be known as one before anything truncates it.
    HANDLE h = CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      FileStatus withHandle;
      if (StatusOfHandle(h, withHandle) == 0) status = withHandle;
      CloseHandle(h);
    }
    return 0;
  }
  if (followLinks && status.kind == FileKind::kLink) {
    // What the link names, through a handle that follows it.
    HANDLE h = CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return LastError();
    const SystemError error = StatusOfHandle(h, status);
    CloseHandle(h);
    return error;
  }
  return 0;
}

SystemError Read(FileHandle file, void* buffer, std::size_t count, std::size_t& got) {
  OpenFile& open = Opened(file);
  if (!open.seeks) return ReadOnce(open.handle, nullptr, buffer, count, got);
  OVERLAPPED at = At(open.position);
  const SystemError error = ReadOnce(open.handle, &at, buffer, count, got);
  open.position += static_cast<std::int64_t>(got);
  return error;
}

// The offset moves the handle's own position, which no call of a file on a disk goes by.
SystemError ReadAt(FileHandle file, std::int64_t position, void* buffer, std::size_t count,
                   std::size_t& got) {
  got = 0;
  const OpenFile& open = Opened(file);
  LARGE_INTEGER zero{};
  // Where there is no position a read at one is refused, as the host refuses the seek.
  if (!open.seeks && !SetFilePointerEx(open.handle, zero, nullptr, FILE_CURRENT))
    return LastError();
  OVERLAPPED at = At(position);
  return ReadOnce(open.handle, &at, buffer, count, got);
}

SystemError Write(FileHandle file, const void* buffer, std::size_t count, std::size_t& written) {
  written = 0;
  OpenFile& open = Opened(file);
  OVERLAPPED at = At(open.position);
  DWORD n = 0;
  if (!WriteFile(open.handle, buffer, Chunk(count), &n, open.seeks ? &at : nullptr))
    return LastError();
  if (open.seeks) open.position += n;
  written = n;
  return 0;
}

SystemError CopyRange(FileHandle, std::int64_t*, FileHandle, std::size_t, std::size_t& copied) {
  copied = 0;
  return ERROR_NOT_SUPPORTED;
}

bool CopyUnsupported(SystemError error) { return error == ERROR_NOT_SUPPORTED; }

SystemError Seek(FileHandle file, std::int64_t offset, SeekFrom from, std::int64_t& position) {
  position = 0;
  OpenFile& open = Opened(file);
  if (open.seeks) {
    LARGE_INTEGER size{};
    if (from == SeekFrom::kEnd && !GetFileSizeEx(open.handle, &size)) return LastError();
    const std::int64_t base = from == SeekFrom::kStart     ? 0
                              : from == SeekFrom::kCurrent ? open.position
                                                           : size.QuadPart;
    return MoveTo(open, base, offset, position);
  }
  LARGE_INTEGER distance, at;
  distance.QuadPart = offset;
  const DWORD method = from == SeekFrom::kStart     ? FILE_BEGIN
                       : from == SeekFrom::kCurrent ? FILE_CURRENT
                                                    : FILE_END;
  if (!SetFilePointerEx(open.handle, distance, &at, method)) return LastError();
  position = at.QuadPart;
  return 0;
}

SystemError Truncate(FileHandle file, std::int64_t size) {
  LARGE_INTEGER zero{}, before{}, end;
  end.QuadPart = size;
  if (!SetFilePointerEx(Handle(file), zero, &before, FILE_CURRENT)) return LastError();
  if (!SetFilePointerEx(Handle(file), end, nullptr, FILE_BEGIN) || !SetEndOfFile(Handle(file)))
    return LastError();
  return SetFilePointerEx(Handle(file), before, nullptr, FILE_BEGIN) ? 0 : LastError();
}

SystemError Flush(FileHandle file) { return FlushFileBuffers(Handle(file)) ? 0 : LastError(); }
SystemError StartWriteback(FileHandle, std::int64_t, std::int64_t) { return 0; }  // Flush does it
// Flushing a volume takes a handle on the volume, which only an administrator may open.
SystemError FlushFileSystem(FileHandle file) { return Flush(file); }

SystemError Remove(const std::string& name) {
  const std::wstring wide = Wide(name);
  if (DeleteFileW(wide.c_str())) return 0;
  // Kept now, as the next call may overwrite it; this first error is what the caller gets when the
  // read-only attribute is not the cause.
  const SystemError error = LastError();
  // A name goes as on POSIX, whatever the file's own attributes: the read-only one is taken off
  // first (and put back when the name stays all the same).
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (error != ERROR_ACCESS_DENIED || attributes == INVALID_FILE_ATTRIBUTES ||
      !(attributes & FILE_ATTRIBUTE_READONLY) || (attributes & FILE_ATTRIBUTE_DIRECTORY))
    return error;
  if (!SetFileAttributesW(wide.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY)) return error;
  if (DeleteFileW(wide.c_str())) return 0;
  const SystemError again = LastError();
  SetFileAttributesW(wide.c_str(), attributes);
  return again;
}

// MOVEFILE_COPY_ALLOWED is left out, so a move to another volume fails instead of turning into a
// copy, which would not be one step. Write-through is why FlushDirectory has nothing to do here.
SystemError RenameReplacing(const std::string& from, const std::string& to) {
  return MoveFileExW(Wide(from).c_str(), Wide(to).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
             ? 0
             : LastError();
}

SystemError FlushDirectory(const std::string&) { return 0; }

bool MayWriteIn(const std::string&) { return true; }

SystemError LockDirectory(const std::string& folder, FileHandle& lock) {
  lock = kNoFile;
  HANDLE dir = CreateFileW(Wide(folder).c_str(), FILE_READ_ATTRIBUTES,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (dir == INVALID_HANDLE_VALUE) return LastError();
  BY_HANDLE_FILE_INFORMATION info;
  const bool known = GetFileInformationByHandle(dir, &info);
  const SystemError error = known ? 0 : LastError();
  CloseHandle(dir);
  if (!known) return error;
  // A file system that numbers no files gives the directory no identity to lock by.
  if (info.nFileIndexHigh == 0 && info.nFileIndexLow == 0) return ERROR_NOT_SUPPORTED;
  // The mutex exists exactly as long as a run holds it: kernel objects go with their last
  // handle, and the global namespace spans the sessions of the machine.
  wchar_t name[80];
  swprintf(name, sizeof name / sizeof name[0], L"Global\\kavlen-directory-%08lX-%08lX%08lX",
           info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow);
  HANDLE mutex = CreateMutexW(nullptr, FALSE, name);
  if (mutex == nullptr) {
    const SystemError failed = LastError();
    if (failed != ERROR_ACCESS_DENIED) return failed;
    // Another user's run holds it; or this process may make no global objects at all.
    HANDLE other = OpenMutexW(SYNCHRONIZE, FALSE, name);
    if (other != nullptr) CloseHandle(other);
    return other != nullptr || GetLastError() == ERROR_ACCESS_DENIED ? ERROR_ALREADY_EXISTS
                                                                     : failed;
  }
  if (GetLastError() == ERROR_ALREADY_EXISTS) {
    CloseHandle(mutex);
    return ERROR_ALREADY_EXISTS;
  }
  return Record(mutex, lock);
}

SystemError ListMatching(const std::string& folder, const std::string& pattern,
                         const std::function<bool(const std::string& name)>& each) {
  std::string search = folder;
  // The folder sub and the pattern *.txt become sub\*.txt; an empty folder gets no separator,
  // which would make the search start at the root of the drive.
  if (!search.empty() && search.back() != '/' && search.back() != '\\') search += '\\';
  search += pattern;
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileExW(Wide(search).c_str(), FindExInfoBasic, &data,
                                 FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
  if (find == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    // A folder that holds no match is a success without a callback; a folder that is not there
    // gives another code and is reported.
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_NO_MORE_FILES ? 0 : LastError();
  }
  // The first entry came with the search handle, hence the test at the end; continue goes to that
  // test and so still moves on to the next entry.
  do {
    const std::string name = Narrow(data.cFileName);
    if (name == "." || name == "..") continue;
    if (!each(name)) break;
  } while (FindNextFileW(find, &data));
  FindClose(find);
  return 0;
}

std::string StoredSpelling(const std::string& name) {
  if (name.find_first_of("*?") != std::string::npos) return name;
  // A directory that cannot be searched leaves the name as it is asked.
  std::string stored = name;
  IgnoreError(ListMatching(".", name, [&](const std::string& found) {
    stored = found;
    return false;
  }));
  return stored;
}

SystemError ListDirectory(const std::string& folder,
                          const std::function<bool(const std::string& name)>& each) {
  return ListMatching(folder, "*", each);
}

std::filesystem::path NativePath(const std::string& name) {
  return std::filesystem::path(Wide(name));
}

std::string NameOf(const std::filesystem::path& path) { return Narrow(path.c_str()); }

std::string Describe(SystemError error) {
  wchar_t* text = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(error.Number()), MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US),
      reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string message;
  for (DWORD i = 0; i < length; ++i)
    message.push_back(text[i] < 0x80 ? static_cast<char>(text[i]) : '?');
  if (text != nullptr) LocalFree(text);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                              message.back() == ' ' || message.back() == '.'))
    message.pop_back();
  if (message.empty()) message = "Windows error " + std::to_string(error.Number());
  return message;
}

}  // namespace host
