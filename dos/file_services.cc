/*
 * Turns DOS-style file requests into calls of the host and files layers and answers with DOS error
 * numbers. A request by name is cut at its first zero byte in nearly every case, then refused if
 * it holds a wildcard, then looked up by the Directory's case rule or by exact spelling. What
 * succeeds yields a Handle, which the reads, writes, seeks and the final replace take and Close or
 * PutInPlace gives up. Host errors pass through DosError, some with the kind of call that failed.
 * Nothing is kept here between calls: state lives in the Directory, the handle and the stamps
 * callers hold.
 */
#include "dos/file_services.h"

#include "dos/error_numbers.h"
#include "files/bare_name.h"
#include "files/file_copy.h"
#include "files/safe_create.h"
#include "files/safe_open.h"
#include "files/write_all.h"
#include "format/name_rules.h"

namespace dos {
namespace {

using host::FileKind;
using host::FileStatus;

using files::WithCaseRule;

// DOS takes a name as the bytes before its first zero byte, whatever follows: the case rule and
// the wildcard test must see the same name as the file calls do.
std::string_view AsciiZ(std::string_view name) { return name.substr(0, name.find('\0')); }

// A name with a wildcard never opens a file.
bool HasWildcards(std::string_view name) {
  return format::Breaks(name, format::NameClass::kWildcard);
}

// The one place a stamp is made, so that stamps from Open, OpenTold and Stamp can be compared with
// ==. The values go in by position: device and number share one type, and size, modified and
// changed another, so a changed order would still compile and make wrong stamps.
FileStamp StampOf(const FileStatus& st) {
  return {st.device, st.number, st.size, st.modified, st.changed, st.links};
}

// Open by `openRegular` (files::OpenRegular's answer for a name and the host's flags).
template <typename OpenRegular>
std::uint16_t OpenBy(OpenRegular openRegular, std::string_view given, Access access, Handle& handle,
                     std::int64_t* size, FileStamp* stamp) {
  // For example "A.TXT", a zero byte and "*" is opened as "A.TXT": the wildcard lies past the cut
  // and does not count. A name without a zero byte stays whole.
  const std::string_view name = AsciiZ(given);
  handle = kNoHandle;
  if (HasWildcards(name)) return kFileNotFound;
  // kReadIfWritable asks for kRead with kNoFollow, kReadWrite for kRead with kWrite. Only
  // kReadIfWritable refuses links here; the other kinds leave kNoFollow out.
  const unsigned flags = access == Access::kReadOnly || access == Access::kReadIfWritable
                             ? host::kRead
                         : access == Access::kWriteOnly ? host::kWrite
                                                        : host::kRead | host::kWrite;
  files::Opened opened =
      openRegular(name, access == Access::kReadIfWritable ? flags | host::kNoFollow : flags);
  // On a write-protected disk DOS opened for reading and writing all the same and failed only at
  // the first write; reading such a file must work.
  if (opened.error != 0 && DosError(opened.error) == kWriteProtected &&
      access == Access::kReadWrite)
    opened = openRegular(name, host::kRead);
  // After the second try above, this is the error of the open for reading, not the write
  // protection that led to it.
  if (opened.error != 0) return DosError(opened.error);
  if (!opened.regular) return kAccessDenied;
  // The host cannot be left to refuse this: kReadIfWritable asked it for reading only, and root
  // may write despite the mode. It also holds after the fallback to reading. The file is already
  // open and `handle` still kNoHandle, so it must be closed here; the caller has nothing to close
  // it by.
  if (access != Access::kReadOnly && opened.status.readOnly) {
    host::CloseQuietly(opened.file);
    return kAccessDenied;
  }
  // The results are set only once nothing can fail any more: on an error `size` and `stamp` keep
  // what the caller had in them, and `handle` is kNoHandle.
  if (size != nullptr) *size = opened.status.size;
  if (stamp != nullptr) *stamp = StampOf(opened.status);
  handle = opened.file;
  return 0;
}

}  // namespace

std::uint16_t Open(files::Directory& directory, std::string_view name, Access access,
                   Handle& handle, std::int64_t* size, FileStamp* stamp) {
  const auto open = [&directory](std::string_view n, unsigned flags) {
    return files::OpenRegular(directory, n, flags);
  };
  return OpenBy(open, name, access, handle, size, stamp);
}

// Accesses that write are turned away before OpenBy, so its fallback from kReadWrite never runs
// here, and kNoFollow is the only flag that varies and has to be handed on.
std::uint16_t Open(const files::ExactReads& reads, std::string_view name, Access access,
                   Handle& handle, std::int64_t* size, FileStamp* stamp) {
  handle = kNoHandle;
  if (access != Access::kReadOnly && access != Access::kReadIfWritable) return kInvalidAccess;
  const auto open = [&reads](std::string_view n, unsigned flags) {
    return reads.OpenForReading(n, (flags & host::kNoFollow) != 0);
  };
  return OpenBy(open, name, access, handle, size, stamp);
}

namespace {

// OpenTold with `look` (the status by name of the name's spellings, by a rule of spelling).
template <typename Look>
bool OpenToldBy(Look look, std::string_view given, std::uint16_t& error, FileStamp& stamp) {
  const std::string_view name = AsciiZ(given);
  error = 0;
  if (HasWildcards(name)) {
    error = kFileNotFound;
    return true;
  }
  // Not following a link, as Open refuses to.
  FileStatus status;
  if (const host::SystemError failed = look(name, status)) {
    error = DosError(failed);
    return true;
  }
  // Tested before `readable`: a directory, a link or a read-only file is refused whoever owns it,
  // so the answer is certain without an open.
  if (status.kind != FileKind::kRegular || status.readOnly) {
    error = kAccessDenied;
    return true;
  }
  // Here `error` is 0 but means nothing, and `stamp` is untouched: the caller must look at the
  // returned value first and do a real open.
  if (!status.readable) return false;
  stamp = StampOf(status);
  return true;
}

}  // namespace

bool OpenTold(files::Directory& directory, std::string_view name, std::uint16_t& error,
              FileStamp& stamp) {
  const auto look = [&directory](std::string_view n, FileStatus& status) {
    files::HostSpelling spelling;
    return WithCaseRule(directory, n, spelling, [&](const char* spelt) {
      return host::StatusOfName(spelt, false, status);
    });
  };
  return OpenToldBy(look, name, error, stamp);
}

// The ExactReads argument only picks this overload; the status by name needs nothing from it, nor
// from the Directory, which belongs to another thread.
bool OpenTold(const files::ExactReads&, std::string_view name, std::uint16_t& error,
              FileStamp& stamp) {
  const auto look = [](std::string_view n, FileStatus& status) {
    files::HostSpelling spelling;
    return files::WithExactSpelling(
        n, spelling, [&](const char* spelt) { return host::StatusOfName(spelt, false, status); });
  };
  return OpenToldBy(look, name, error, stamp);
}

// Opens into a local, so that `handle` stays kNoHandle on a failure whatever the host call leaves
// behind. Neither the kind nor the read-only bit is tested: the caller's comparison of stamps has
// to do that.
std::uint16_t OpenSeen(files::Directory& directory, std::string_view given, Handle& handle) {
  const std::string_view name = AsciiZ(given);
  handle = kNoHandle;
  if (HasWildcards(name)) return kFileNotFound;
  files::HostSpelling spelling;
  host::FileHandle file = host::kNoFile;
  if (const host::SystemError error =
          WithCaseRule(directory, name, spelling, [&](const char* spelt) {
            return directory.Open(spelt, host::kRead | host::kNoFollow | host::kNonBlocking, file);
          }))
    return DosError(error);
  handle = file;
  return 0;
}

std::uint16_t OpenSeen(const files::ExactReads& reads, std::string_view given, Handle& handle) {
  const std::string_view name = AsciiZ(given);
  handle = kNoHandle;
  if (HasWildcards(name)) return kFileNotFound;
  host::FileHandle file = host::kNoFile;
  if (const host::SystemError error = reads.OpenForReadingAlone(name, file)) return DosError(error);
  handle = file;
  return 0;
}

// On an error `stamp` is the default one, all zero but for one link, and `regular` is not written:
// the error must be tested before either is used.
std::uint16_t Stamp(Handle handle, FileStamp& stamp, bool* regular) {
  stamp = {};
  if (handle == kNoHandle) return kFileNotOpen;
  FileStatus st;
  if (const host::SystemError error = host::StatusOf(handle, st)) return DosError(error);
  stamp = StampOf(st);
  if (regular != nullptr) *regular = st.kind == FileKind::kRegular;
  return 0;
}

namespace {

// Create and CreateWorkFile differ only in `exactName`. A wildcard gives 3 here, where the opens
// and removals give 2.
std::uint16_t CreateByRule(files::Directory& directory, const std::string& given, bool exactName,
                           Handle& handle) {
  const std::string name(AsciiZ(given));
  handle = kNoHandle;
  if (HasWildcards(name)) return kPathNotFound;
  files::CreateRule rule;
  rule.readToo = true;
  rule.replaceLinks = true;
  rule.exactName = exactName;
  const files::Created created = files::Create(directory, name, rule);
  // A refusal is a decision of files::Create about what stands under the name, so it is always 5.
  // A host error is mapped by its step: opening and truncating count as the create call itself,
  // any other step as a plain file call.
  if (created.refusal != files::Refusal::kNone) return kAccessDenied;
  switch (created.failed) {
    case files::CreateStep::kNone:
      break;
    case files::CreateStep::kOpen:
    case files::CreateStep::kTruncate:
      return DosError(created.error, FileCall::kCreate);
    default:
      return DosError(created.error);
  }
  handle = created.file;
  return 0;
}

}  // namespace

std::uint16_t Create(files::Directory& directory, const std::string& name, Handle& handle) {
  return CreateByRule(directory, name, false, handle);
}

std::uint16_t CreateWorkFile(files::Directory& directory, const std::string& name, Handle& handle) {
  return CreateByRule(directory, name, true, handle);
}

std::uint16_t Read(Handle handle, void* buffer, std::size_t count, std::size_t& got) {
  got = 0;
  if (handle == kNoHandle) return kFileNotOpen;
  return DosError(host::Read(handle, buffer, count, got));
}

// A 32-bit `position` reaches no further than byte 4,294,967,295.
std::uint16_t ReadAt(Handle handle, std::uint32_t position, void* buffer, std::size_t count,
                     std::size_t& got) {
  got = 0;
  if (handle == kNoHandle) return kFileNotOpen;
  return DosError(host::ReadAt(handle, position, buffer, count, got));
}

// `written` is filled on a failure too, so a caller can tell how much of the buffer went out
// before the error.
std::uint16_t Write(Handle handle, const void* buffer, std::size_t count, std::size_t& written) {
  written = 0;
  if (handle == kNoHandle) return kFileNotOpen;
  return DosError(files::WriteAll(handle, buffer, count, written), FileCall::kWrite);
}

// One call both reads and writes, so an error from either side is mapped as that of a write.
std::uint16_t Copy(Handle from, Handle to, std::uint64_t count, std::uint64_t& copied,
                   const std::function<void()>& betweenBlocks) {
  copied = 0;
  if (from == kNoHandle || to == kNoHandle) return kFileNotOpen;
  return DosError(files::CopyBytes(from, nullptr, to, count, copied, betweenBlocks),
                  FileCall::kWrite);
}

void StartWriteback(Handle handle, std::int64_t offset, std::int64_t count) {
  // Only a hint: the commit that follows is what makes the bytes durable, and says its failure.
  if (handle != kNoHandle) host::IgnoreError(host::StartWriteback(handle, offset, count));
}

std::uint16_t Seek(Handle handle, std::int64_t offset, Origin origin, std::int64_t& position) {
  position = 0;
  if (handle == kNoHandle) return kFileNotOpen;
  const host::SeekFrom from = origin == Origin::kStart     ? host::SeekFrom::kStart
                              : origin == Origin::kCurrent ? host::SeekFrom::kCurrent
                                                           : host::SeekFrom::kEnd;
  return DosError(host::Seek(handle, offset, from, position));
}

// The handle is cleared before the host closes it, so even a failed close leaves kNoHandle. A
// second Close then gives 103 instead of closing a file that has since been given the same host
// handle.
std::uint16_t Close(Handle& handle) {
  if (handle == kNoHandle) return kFileNotOpen;
  const Handle file = handle;
  handle = kNoHandle;
  return DosError(host::Close(file));
}

std::uint16_t RemoveWorkFile(files::Directory& directory, const std::string& given) {
  const std::string name(AsciiZ(given));
  if (HasWildcards(name)) return kFileNotFound;
  return DosError(files::RemoveWorkFile(directory, name));
}

// Only device and number go into the comparison: the work file has been written since `made` was
// taken, so its size and times no longer match. The name is passed on as it is, without the cut or
// the wildcard test. "Exists" from the files layer means that another file stands there, and
// becomes 5.
std::uint16_t RemoveOwnWorkFile(files::Directory& directory, const std::string& name,
                                const FileStamp& made) {
  const host::SystemError error =
      files::RemoveOwnWorkFile(directory, name, files::Identity{made.device, made.number, true});
  if (error == host::kErrorExists) return kAccessDenied;
  return DosError(error);
}

// A link counts as there even when it leads nowhere, as it is not followed. Any error of the
// status, not just a missing name, gives false.
bool WorkFileThere(const std::string& name) {
  FileStatus status;
  return host::StatusOfName(files::HostName(name), false, status) == 0;
}

std::uint16_t Delete(files::Directory& directory, const std::string& given) {
  const std::string name(AsciiZ(given));
  if (HasWildcards(name)) return kFileNotFound;
  const files::Found found = files::Look(directory, name);
  if (!found.exists()) return DosError(found.error);
  const FileStatus& st = found.status;
  // The read-only bit counts for regular files alone; anything else but a directory goes on to the
  // removal. That uses the spelling Look found, so that the entry removed goes by the name that
  // was checked, even where its case differs from `given`.
  if (st.kind == FileKind::kDirectory || (st.kind == FileKind::kRegular && st.readOnly))
    return kAccessDenied;
  return DosError(directory.Remove(found.spelling));
}

// With no handle this returns 103 before `failed` is set, so `failed` then tells nothing.
// Otherwise it also picks the mapping: an error in either flush of the file counts as that of a
// write, since bytes written earlier may fail only there; the other steps count as plain calls.
std::uint16_t PutInPlace(files::Directory& directory, Handle& handle, const std::string& workName,
                         const std::string& name, const std::string& backupName,
                         files::PutStep& failed, const std::function<void()>& beforeRename) {
  if (handle == kNoHandle) return kFileNotOpen;
  const host::SystemError error = files::PutInPlace(
      directory, handle, workName, name, files::Settle::kFile, failed, beforeRename, backupName);
  const bool flush = failed == files::PutStep::kFlush || failed == files::PutStep::kFlushMoved;
  return DosError(error, flush ? FileCall::kWrite : FileCall::kOther);
}

bool ReplacesInSteps(Handle handle, const std::string& name, const std::string& backupName) {
  return handle != kNoHandle && files::ReplacesInSteps(handle, name, backupName);
}

// Unlike OpenTold this follows links: a link answers with the attributes of the file it names, and
// one that leads nowhere gives an error. `attributes` is 0 on an error, the same as for a plain
// file, so the returned number must be tested first.
std::uint16_t GetAttributes(files::Directory& directory, std::string_view given,
                            std::uint8_t& attributes) {
  const std::string_view name = AsciiZ(given);
  attributes = 0;
  if (HasWildcards(name)) return kFileNotFound;
  files::HostSpelling spelling;
  FileStatus st;
  if (const host::SystemError error = WithCaseRule(directory, name, spelling, [&](const char* n) {
        return host::StatusOfName(n, true, st);
      }))
    return DosError(error);
  attributes = st.attributes;
  return 0;
}

}  // namespace dos
