#include "dos/file_services.h"

#include <limits>

#include "files/name_index.h"
#include "files/file_copy.h"
#include "dos/error_numbers.h"

namespace dos {
namespace {

using host::FileKind;
using host::FileStatus;

std::string Resolved(const std::string& name) {
  return files::CurrentDirectoryNames().Resolve(name);
}

// Runs `attempt` (a host call returning its error) on the name as given and, only when nothing
// of that exact name is there, once more on the spelling the case rule finds: the common case,
// an exact name, costs no look-up in the name index.
template <typename Attempt>
host::SystemError WithCaseRule(const std::string& name, std::string& used, Attempt attempt) {
  used = name;
  host::SystemError error = attempt(name);
  if (error == host::kErrorNotFound) {
    const std::string other = Resolved(name);
    if (other != name) {
      used = other;
      error = attempt(other);
    }
  }
  return error;
}

// DOS takes a name as the bytes before its first zero byte, whatever follows: the case rule and
// the wildcard test must see the same name as the file calls do.
std::string AsciiZ(const std::string& name) { return name.substr(0, name.find('\0')); }

}  // namespace

bool HasWildcards(const std::string& name) {
  return name.find_first_of("*?") != std::string::npos;
}

std::uint16_t Open(const std::string& given, Access access, Handle& handle, std::int64_t* size) {
  const std::string name = AsciiZ(given);
  handle = kNoHandle;
  if (HasWildcards(name)) return kFileNotFound;
  unsigned flags = access == Access::kReadOnly || access == Access::kReadWritable ? host::kRead
                   : access == Access::kWriteOnly ? host::kWrite
                                                  : host::kRead | host::kWrite;
  // Non-blocking, so that a FIFO cannot hang the open; it is refused below, and a regular file
  // reads and writes the same either way.
  std::string used;
  host::FileHandle file = host::kNoFile;
  const auto attempt = [&](const std::string& n) {
    return host::Open(n, flags | host::kNonBlocking, file);
  };
  host::SystemError error = WithCaseRule(name, used, attempt);
  // On a write-protected disk DOS opened for reading and writing all the same and failed only at
  // the first write; reading such a file must work.
  if (error != 0 && DosError(error) == kWriteProtected && access == Access::kReadWrite) {
    flags = host::kRead;
    error = attempt(used);
  }
  if (error != 0) return DosError(error);
  FileStatus st;
  if (const host::SystemError failed = host::StatusOf(file, st)) {
    host::Close(file);
    return DosError(failed);
  }
  if (st.kind != FileKind::kRegular || (access != Access::kReadOnly && st.readOnly)) {
    host::Close(file);
    return kAccessDenied;
  }
  if (size != nullptr) *size = st.size;
  handle = file;
  return 0;
}

std::uint16_t Create(const std::string& given, Handle& handle) {
  const std::string name = AsciiZ(given);
  handle = kNoHandle;
  if (HasWildcards(name)) return kPathNotFound;
  const std::string spelling = Resolved(name);
  FileStatus st;
  bool exists = host::StatusOfName(spelling, false, st) == 0;
  if (exists) {
    const bool regular = st.kind == FileKind::kRegular;
    if (st.kind == FileKind::kDirectory || (regular && st.readOnly)) return kAccessDenied;
    // A link under the name is replaced, never written through: what it points to, or shares its
    // bytes with, is not this file.
    if (st.kind == FileKind::kLink || (regular && st.links > 1)) {
      if (const host::SystemError error = host::Remove(spelling)) return DosError(error);
      files::CurrentDirectoryNames().Removed(spelling);
      exists = false;
    } else if (!regular) {
      return kAccessDenied;
    }
  }
  const unsigned flags = host::kRead | host::kWrite | host::kNoFollow | host::kNonBlocking |
                         (exists ? host::kTruncate : host::kCreate | host::kExclusive);
  host::FileHandle file = host::kNoFile;
  if (const host::SystemError error = host::Open(spelling, flags, file))
    return DosError(error, FileCall::kCreate);
  files::CurrentDirectoryNames().Added(spelling);
  handle = file;
  return 0;
}

std::uint16_t Read(Handle handle, void* buffer, std::size_t count, std::size_t& got) {
  got = 0;
  if (handle == kNoHandle) return kFileNotOpen;
  return DosError(host::Read(handle, buffer, count, got));
}

std::uint16_t ReadAt(Handle handle, std::uint32_t position, void* buffer, std::size_t count,
                     std::size_t& got) {
  got = 0;
  if (handle == kNoHandle) return kFileNotOpen;
  return DosError(host::ReadAt(handle, position, buffer, count, got));
}

std::uint16_t Write(Handle handle, const void* buffer, std::size_t count, std::size_t& written) {
  written = 0;
  if (handle == kNoHandle) return kFileNotOpen;
  const auto* bytes = static_cast<const std::uint8_t*>(buffer);
  while (written < count) {
    std::size_t n = 0;
    if (const host::SystemError error = host::Write(handle, bytes + written, count - written, n))
      return DosError(error, FileCall::kWrite);
    if (n == 0) return kDiskFull;
    written += n;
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
  return DosError(files::CopyBytes(from, nullptr, to, count, copied, betweenBlocks),
                  FileCall::kWrite);
}

std::uint16_t Seek(Handle handle, std::int64_t offset, Origin origin, std::int64_t& position) {
  position = 0;
  if (handle == kNoHandle) return kFileNotOpen;
  const host::SeekFrom from = origin == Origin::kStart     ? host::SeekFrom::kStart
                              : origin == Origin::kCurrent ? host::SeekFrom::kCurrent
                                                           : host::SeekFrom::kEnd;
  return DosError(host::Seek(handle, offset, from, position));
}

std::uint16_t Close(Handle& handle) {
  if (handle == kNoHandle) return kFileNotOpen;
  const Handle file = handle;
  handle = kNoHandle;
  return DosError(host::Close(file));
}

std::uint16_t Commit(Handle handle) {
  if (handle == kNoHandle) return kFileNotOpen;
  return DosError(host::Flush(handle), FileCall::kWrite);
}

std::uint16_t CommitDirectory() { return DosError(host::FlushDirectory(".")); }

std::uint16_t RemoveEverySpelling(const std::string& given) {
  const std::string name = AsciiZ(given);
  if (HasWildcards(name)) return kFileNotFound;
  for (const std::string& spelling : files::CurrentDirectoryNames().Spellings(name)) {
    FileStatus st;
    if (host::StatusOfName(spelling, false, st) != 0) continue;
    if (st.kind == FileKind::kDirectory) return kAccessDenied;
    if (const host::SystemError error = host::Remove(spelling)) return DosError(error);
    files::CurrentDirectoryNames().Removed(spelling);
  }
  return 0;
}

std::uint16_t Delete(const std::string& given) {
  const std::string name = AsciiZ(given);
  if (HasWildcards(name)) return kFileNotFound;
  const std::string spelling = Resolved(name);
  FileStatus st;
  if (const host::SystemError error = host::StatusOfName(spelling, false, st))
    return DosError(error);
  if (st.kind == FileKind::kDirectory || (st.kind == FileKind::kRegular && st.readOnly))
    return kAccessDenied;
  if (const host::SystemError error = host::Remove(spelling)) return DosError(error);
  files::CurrentDirectoryNames().Removed(spelling);
  return 0;
}

std::uint16_t Rename(const std::string& givenFrom, const std::string& givenTo) {
  const std::string from = AsciiZ(givenFrom), to = AsciiZ(givenTo);
  if (const host::SystemError error = host::RenameReplacing(from, to)) return DosError(error);
  files::CurrentDirectoryNames().Removed(from);
  files::CurrentDirectoryNames().Added(to);
  return 0;
}

std::uint16_t GetAttributes(const std::string& given, std::uint8_t& attributes) {
  const std::string name = AsciiZ(given);
  attributes = 0;
  if (HasWildcards(name)) return kFileNotFound;
  std::string spelling;
  FileStatus st;
  if (const host::SystemError error = WithCaseRule(
          name, spelling, [&](const std::string& n) { return host::StatusOfName(n, true, st); }))
    return DosError(error);
  attributes = st.attributes;
  return 0;
}

std::uint16_t FindFirst(const std::string& given, std::uint8_t mask, std::string& found) {
  const std::string pattern = AsciiZ(given);
  found.clear();
  auto admitted = [mask](std::uint8_t attributes) {
    // Ordinary files always match; the others only when the mask asks for them.
    const std::uint8_t special = attributes & (kHiddenAttribute | kSystemAttribute |
                                               kVolumeAttribute | kDirectoryAttribute);
    return (special & ~mask) == 0;
  };
  FileStatus st;
  if (!HasWildcards(pattern)) {
    std::string spelling;
    const auto status = [&](const std::string& n) { return host::StatusOfName(n, true, st); };
    if (const host::SystemError error = WithCaseRule(pattern, spelling, status))
      return DosError(error);
    if (!admitted(st.attributes)) return kNoMoreFiles;
    found = spelling;
    return 0;
  }
  const std::size_t slash = pattern.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : pattern.substr(0, slash + 1);
  const std::string last = slash == std::string::npos ? pattern : pattern.substr(slash + 1);
  if (HasWildcards(folder)) return kPathNotFound;
  std::uint16_t result = kNoMoreFiles;
  const host::SystemError error = host::ListMatching(folder, last, [&](const std::string& name) {
    const std::string path = slash == std::string::npos ? name : folder + name;
    if (host::StatusOfName(path, true, st) != 0 || !admitted(st.attributes)) return true;
    found = path;
    result = 0;
    return false;
  });
  return error != 0 ? static_cast<std::uint16_t>(kPathNotFound) : result;
}

}  // namespace dos
