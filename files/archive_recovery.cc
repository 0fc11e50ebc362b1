#include "files/archive_recovery.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "files/bare_name.h"
#include "files/safe_open.h"
#include "files/work_file.h"
#include "format/archive_damage.h"
#include "format/archive_format.h"
#include "format/complete_archive.h"
#include "format/name_rules.h"
#include "host/volumes.h"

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

// An archive as the unpacker takes it, and whether the repacker wrote it so.
struct Judged {
  bool read = false;  // every byte the damage rules look at was read
  format::Damage damage = format::Damage::kNone;
  bool complete = false;
};

// Reads the count and the directory once, for both rules.
Judged Judge(host::FileHandle file, std::uint64_t size) {
  Judged judged;
  if ((judged.damage = format::CountDamage(size)) != format::Damage::kNone) {
    judged.read = true;
    return judged;
  }
  std::uint8_t countBytes[format::kCountSize];
  if (!ReadExactly(file, 0, countBytes, sizeof countBytes)) return judged;
  const std::uint32_t field = format::GetLe32(countBytes);
  const std::int32_t count = format::EntryCount(field);
  if ((judged.damage = format::DirectoryDamage(size, count)) != format::Damage::kNone) {
    judged.read = true;
    return judged;
  }
  format::CompleteArchiveCheck complete(size, field);
  const std::uint32_t entries = format::EntriesToRead(count);
  constexpr std::uint32_t kBlock = 4096;  // entries read at a time
  std::vector<std::uint8_t> block(std::size_t{kBlock} * format::kEntrySize);
  for (std::uint32_t first = 0; first < entries; first += kBlock) {
    const std::uint32_t n = std::min(entries - first, kBlock);
    if (!ReadExactly(file, format::EntryPosition(first), block.data(), n * format::kEntrySize))
      return judged;
    for (std::uint32_t i = 0; i < n; ++i) {
      format::EntryBytes bytes;
      std::copy_n(block.begin() + i * format::kEntrySize, format::kEntrySize, bytes.begin());
      const format::DirectoryEntry entry = format::DecodeEntry(bytes);
      if ((judged.damage = format::EntryDamage(size, entry)) != format::Damage::kNone) {
        judged.read = true;
        return judged;
      }
      complete.Next(entry);
    }
  }
  judged.read = true;
  judged.complete = complete.Complete();
  return judged;
}

// A work file is made under exactly its own spelling, so where the file system keeps names as
// they are given it is looked for under that spelling alone: a case variant would have the whole
// directory read at every start. A folding file system's answer counts only for an entry it lists.
Found LookForWorkFile(Directory& directory, const std::string& name) {
  if (directory.Folds()) return Look(directory, name);
  Found found;
  found.spelling = name;
  found.error = host::StatusOfName(name, false, found.status);
  return found;
}

// Renames `from` to the free name `to`, and flushes the moved file and the directory: a FAT file
// system writes the moved entry only with the file.
host::SystemError Move(Directory& directory, const std::string& from, const std::string& to) {
  if (const host::SystemError error = directory.Rename(from, to)) return error;
  if (const host::SystemError error = FlushByName(to)) return error;
  return host::FlushDirectory(".");
}

// `from` in the place of the archive. Its data reaches the disk before its name changes, so that a
// cut after the rename finds the whole file under "Kavlen2.dat". An empty or damaged archive there
// is first moved to its own name (`kept` then), so the rename never frees a file.
host::SystemError PutBack(Directory& directory, const Found& archive, const std::string& from,
                          bool& kept) {
  const std::string target = archive.exists() ? host::StoredSpelling(archive.spelling)
                                              : HostName(std::string(format::kArchiveName));
  if (const host::SystemError error = FlushByName(from)) return error;
  if (archive.exists()) {
    if (const host::SystemError error =
            Move(directory, archive.spelling, std::string(format::kDamagedArchiveName)))
      return error;
    kept = true;
  }
  return Move(directory, from, target);
}

// Whether a rename over a file is one step on the file system that holds `name`; true where it
// cannot be told (the file cannot be opened), so that a backup is then left alone.
bool RenamesOverInOneStep(Directory& directory, const std::string& name) {
  const Opened opened = OpenRegular(directory, name, host::kRead);
  if (opened.file == host::kNoFile) return true;
  const bool oneStep = host::RenamesOverInOneStep(opened.file);
  host::CloseQuietly(opened.file);
  return oneStep;
}

// The steps a cut-off replace had left once "Kavlen2.dat" is complete as the repacker writes one:
// the old archive's backup goes where it is ours (`backupOurs`), and the repacker's header work
// file under its exact name (a file of another spelling is none of ours). Returns whether a
// backup was there that was left alone.
bool FinishReplace(Directory& directory, bool backupOurs) {
  bool removed = false;
  const auto remove = [&](const std::string& spelling) {
    if (directory.Remove(spelling) != 0) return;
    removed = true;
  };
  const Found backup = LookForWorkFile(directory, std::string(format::kArchiveBackupName));
  const bool backupThere = backup.exists() && backup.status.kind == host::FileKind::kRegular;
  if (backupOurs && backupThere) remove(backup.spelling);
  const std::string header(format::kWorkName);
  const Found found = LookForWorkFile(directory, header);
  if (found.exists() && found.spelling == header && found.status.kind == host::FileKind::kRegular)
    remove(header);
  // Leftovers only: an archive complete already is not at stake when their removal is lost.
  if (removed) host::IgnoreError(host::FlushDirectory("."));
  return backupThere && !backupOurs;
}

}  // namespace

bool IsCompleteArchive(Directory& directory, const std::string& name) {
  const Opened opened = OpenRegular(directory, name, host::kRead);
  if (opened.file == host::kNoFile) return false;
  const Judged judged = opened.status.size >= 0
                            ? Judge(opened.file, static_cast<std::uint64_t>(opened.status.size))
                            : Judged{};
  host::CloseQuietly(opened.file);
  return judged.read && judged.damage == format::Damage::kNone && judged.complete;
}

Recovery RecoverArchive(Directory& directory) {
  Recovery recovery;
  // Without a work file there is nothing to put in place or remove, whatever the archive is: the
  // archive is looked for only then, since finding its spelling where it is missing reads the
  // whole directory.
  const Found works[] = {LookForWorkFile(directory, std::string(format::kNewArchiveName)),
                         LookForWorkFile(directory, std::string(format::kArchiveBackupName))};
  if (!works[0].exists() && !works[1].exists()) return recovery;
  const std::string archiveName(format::kArchiveName);
  const Found archive = Look(directory, archiveName);
  if (archive.exists()) {
    if (archive.status.kind != host::FileKind::kRegular || archive.status.readOnly) return recovery;
    const Opened opened = OpenRegular(directory, archiveName, host::kRead);
    if (opened.file == host::kNoFile) return recovery;
    const Judged judged = opened.status.size >= 0
                              ? Judge(opened.file, static_cast<std::uint64_t>(opened.status.size))
                              : Judged{};
    const bool oneStep = host::RenamesOverInOneStep(opened.file);
    host::CloseQuietly(opened.file);
    // An archive that could not be read through is not known to be damaged.
    if (!judged.read) return recovery;
    if (judged.damage == format::Damage::kNone) {
      // The backup is the last step of our replace only beside the new archive it made, and only
      // where that replace goes in steps (FAT): beside any other archive, or where a rename over
      // a file is one step, it may be the one copy of an archive, and stays.
      if (works[1].exists()) {
        if (judged.complete && !oneStep) {
          FinishReplace(directory, true);
        } else {
          recovery.outcome = Recovery::Outcome::kBackupLeft;
          recovery.backupNotOurs = judged.complete;
        }
      }
      return recovery;
    }
    // Where a rename over a file is one step, our replace never leaves an empty or damaged
    // archive: whatever made this one, it is not ours to replace.
    if (oneStep) return recovery;
    recovery.archive =
        opened.status.size == 0 ? Recovery::Archive::kEmpty : Recovery::Archive::kDamaged;
  }
  for (const Found& found : works) {
    if (!found.exists() || found.status.kind != host::FileKind::kRegular ||
        !IsCompleteArchive(directory, found.spelling))
      continue;
    recovery.from = &found == &works[0] ? std::string(format::kNewArchiveName)
                                        : std::string(format::kArchiveBackupName);
    if (archive.exists() &&
        LookForWorkFile(directory, std::string(format::kDamagedArchiveName)).exists()) {
      recovery.outcome = Recovery::Outcome::kFailed;
      recovery.keepNameTaken = true;
      recovery.error = host::kErrorExists;
      return recovery;
    }
    recovery.error = PutBack(directory, archive, found.spelling, recovery.archiveKept);
    recovery.outcome =
        recovery.error == 0 ? Recovery::Outcome::kPutInPlace : Recovery::Outcome::kFailed;
    if (recovery.error == 0)
      recovery.backupNotOurs =
          FinishReplace(directory, !RenamesOverInOneStep(directory, archiveName));
    return recovery;
  }
  return recovery;
}

namespace {

// A backup that no replace of ours made here, where a rename over a file is one step.
std::vector<std::string> BackupNotOursLines() {
  return {std::string(format::kArchiveBackupName) + " was left alone: no replace of ours leaves",
          "one where a rename replaces a file in one step, as here;",
          "move the file away or remove it once you know what it holds."};
}

}  // namespace

std::vector<std::string> RecoveryLines(const Recovery& recovery) {
  using Outcome = Recovery::Outcome;
  const std::string archive(format::kArchiveName), kept(format::kDamagedArchiveName);
  if (recovery.outcome == Outcome::kNothing) return {};
  if (recovery.outcome == Outcome::kBackupLeft) {
    const std::string backup(format::kArchiveBackupName);
    if (recovery.backupNotOurs) return BackupNotOursLines();
    return {backup + " was left alone: " + archive + " beside it is readable,",
            "but not as the repacker writes one, so no replace of ours left it;",
            "move the file away or remove it once you know what it holds."};
  }
  const char* state = recovery.archive == Recovery::Archive::kMissing ? "missing"
                      : recovery.archive == Recovery::Archive::kEmpty ? "empty"
                                                                      : "damaged";
  const std::string which =
      recovery.from == format::kNewArchiveName ? "the new archive" : "the old archive";
  std::vector<std::string> lines = {archive + " was " + state +
                                    " after a replace that was cut off;"};
  if (recovery.outcome == Outcome::kPutInPlace) {
    lines.push_back(which + ", complete under " + recovery.from + ", took its place" +
                    (recovery.archiveKept ? ";" : "."));
  } else {
    lines.push_back(which + ", complete under " + recovery.from + ", is kept there:");
    if (recovery.keepNameTaken)
      lines.push_back(kept + " is in the way: move it away and run again.");
    else
      lines.push_back("it could not take its place (" + host::Describe(recovery.error) +
                      "): rename it to " + archive + ".");
  }
  if (recovery.archiveKept)
    lines.push_back(std::string("the ") + state + " one is kept under the name " + kept + ".");
  if (recovery.backupNotOurs)
    for (std::string& line : BackupNotOursLines()) lines.push_back(std::move(line));
  return lines;
}

}  // namespace files
