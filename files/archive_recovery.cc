#include "files/archive_recovery.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "files/bare_name.h"
#include "files/safe_open.h"
#include "files/work_file.h"
#include "host/volumes.h"
#include "format/archive_format.h"
#include "format/complete_archive.h"

namespace files {
namespace {

// Reads exactly `count` bytes at `position`; false at an error or a short file.
bool ReadExactly(host::FileHandle file, std::uint64_t position, std::uint8_t* buffer,
                 std::size_t count) {
  while (count > 0) {
    std::size_t got = 0;
    if (host::ReadAt(file, static_cast<std::int64_t>(position), buffer, count, got) != 0 ||
        got == 0)
      return false;
    position += got;
    buffer += got;
    count -= got;
  }
  return true;
}

bool IsComplete(host::FileHandle file, std::uint64_t size) {
  std::uint8_t countBytes[format::kCountSize];
  if (!ReadExactly(file, 0, countBytes, sizeof countBytes)) return false;
  const std::uint32_t count = format::GetLe32(countBytes);
  format::CompleteArchiveCheck check(size, count);
  if (!check.DirectoryFits()) return false;
  constexpr std::uint32_t kBlock = 4096;  // entries read at a time
  std::vector<std::uint8_t> block(kBlock * format::kEntrySize);
  for (std::uint32_t first = 0; first < count; first += kBlock) {
    const std::uint32_t entries = count - first < kBlock ? count - first : kBlock;
    if (!ReadExactly(file, format::EntryPosition(first), block.data(),
                     entries * format::kEntrySize))
      return false;
    for (std::uint32_t i = 0; i < entries; ++i) {
      format::EntryBytes bytes;
      std::copy_n(block.begin() + i * format::kEntrySize, format::kEntrySize, bytes.begin());
      if (!check.Next(format::DecodeEntry(bytes))) return false;
    }
  }
  return check.Complete();
}

// Whether a rename over a file is one step where `name` lies.
bool RenamesOverInOneStep(const std::string& name) {
  host::FileHandle file = host::kNoFile;
  if (host::Open(name, host::kRead | host::kNoFollow, file) != 0) return true;
  const bool oneStep = host::RenamesOverInOneStep(file);
  host::Close(file);
  return oneStep;
}

// `from` in place of the incomplete archive: renamed over it in one step, or on FAT, whose rename
// over a file may free the old clusters before the new entry is on the disk, onto the free name
// once the incomplete one is removed (a cut in between leaves `from` for the next run).
host::SystemError PutBack(const Found& archive, const std::string& from) {
  const std::string target = archive.exists() ? host::StoredSpelling(archive.spelling)
                                              : HostName(std::string(format::kArchiveName));
  if (archive.exists() && !RenamesOverInOneStep(from)) {
    if (const host::SystemError error = host::Remove(archive.spelling)) return error;
    CurrentDirectoryNames().Removed(archive.spelling);
    if (const host::SystemError error = host::FlushDirectory(".")) return error;
  }
  if (const host::SystemError error = host::RenameReplacing(from, target)) return error;
  CurrentDirectoryNames().Removed(from);
  CurrentDirectoryNames().Added(target);
  if (const host::SystemError error = FlushByName(target)) return error;
  return host::FlushDirectory(".");
}

// A work file is made under exactly its own spelling, so where the file system keeps names as
// they are given it is looked for under that spelling alone: a case variant would have the whole
// directory read at every start. A folding file system's answer counts only for an entry it lists.
Found LookForWorkFile(const std::string& name) {
  if (CurrentDirectoryNames().Folds()) return Look(name);
  Found found;
  found.spelling = name;
  found.error = host::StatusOfName(name, false, found.status);
  return found;
}

// A backup beside a complete archive is a leftover of a replace that got that far.
void RemoveBackup() {
  const std::string backup(format::kArchiveBackupName);
  if (!LookForWorkFile(backup).exists()) return;
  if (RemoveEverySpelling(backup) == 0) host::FlushDirectory(".");
}

}  // namespace

bool IsCompleteArchive(const std::string& name) {
  const Opened opened = OpenRegular(name, host::kRead);
  if (opened.file == host::kNoFile) return false;
  const bool complete = opened.status.size >= 0 &&
                        IsComplete(opened.file, static_cast<std::uint64_t>(opened.status.size));
  host::Close(opened.file);
  return complete;
}

Recovery RecoverArchive() {
  Recovery recovery;
  // Without a work file there is nothing to put in place or remove, whatever the archive is: the
  // archive is looked for only then, since finding its spelling where it is missing reads the
  // whole directory.
  const Found works[] = {LookForWorkFile(std::string(format::kNewArchiveName)),
                         LookForWorkFile(std::string(format::kArchiveBackupName))};
  if (!works[0].exists() && !works[1].exists()) return recovery;
  const std::string archiveName(format::kArchiveName);
  const Found archive = Look(archiveName);
  if (archive.exists()) {
    if (archive.status.kind != host::FileKind::kRegular || archive.status.readOnly)
      return recovery;
    if (IsCompleteArchive(archiveName)) {
      RemoveBackup();
      return recovery;
    }
  }
  for (const Found& found : works) {
    if (!found.exists() || found.status.kind != host::FileKind::kRegular ||
        !IsCompleteArchive(found.spelling))
      continue;
    recovery.archiveWasThere = archive.exists();
    recovery.from = &found == &works[0] ? std::string(format::kNewArchiveName)
                                        : std::string(format::kArchiveBackupName);
    recovery.error = PutBack(archive, found.spelling);
    recovery.outcome =
        recovery.error == 0 ? Recovery::Outcome::kPutInPlace : Recovery::Outcome::kFailed;
    if (recovery.error == 0) RemoveBackup();
    return recovery;
  }
  return recovery;
}

std::string RecoveryText(const Recovery& recovery) {
  if (recovery.outcome == Recovery::Outcome::kNothing) return {};
  const std::string archive(format::kArchiveName);
  const bool fromNew = recovery.from == format::kNewArchiveName;
  const std::string which = fromNew ? "the new archive" : "the old archive";
  const std::string state = recovery.archiveWasThere ? " was incomplete" : " was missing";
  if (recovery.outcome == Recovery::Outcome::kPutInPlace)
    return archive + state + " after a replace that was cut off; " + which + ", complete under " +
           recovery.from + ", was put in its place" +
           (recovery.archiveWasThere ? " and the incomplete one removed." : ".");
  return archive + state + " after a replace that was cut off, and " + which +
         ", complete under " + recovery.from + ", could not be put in its place (" +
         host::Describe(recovery.error) + "); " + recovery.from +
         " was kept: rename it to " + archive + ".";
}

}  // namespace files
