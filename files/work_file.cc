#include "files/work_file.h"

#include "files/bare_name.h"
#include "host/volumes.h"

namespace files {

std::vector<std::string> OtherSpellings(Directory& directory, const std::string& name) {
  if (host::kNamesIgnoreCase || directory.Folds()) return {};
  const std::string exact = HostName(name);
  std::vector<std::string> others = directory.Spellings(exact);
  std::erase(others, exact);
  return others;
}

host::SystemError RemoveWorkFile(Directory& directory, const std::string& name) {
  const std::string spelling = directory.Folds() ? Look(directory, name).spelling : HostName(name);
  host::FileStatus status;
  if (host::StatusOfName(spelling, false, status) != 0) return 0;
  return directory.Remove(spelling);
}

host::SystemError RemoveOwnWorkFile(Directory& directory, const std::string& name,
                                    const Identity& made) {
  const std::string spelling = HostName(name);
  host::FileStatus status;
  if (host::StatusOfName(spelling, false, status) != 0) return 0;
  if (!made.Is(status)) return host::kErrorExists;
  const host::SystemError error = directory.RemoveDurably(spelling);
  // Gone is gone, though the directory's flush after it failed: a later run may meet it only
  // after a power cut as well.
  if (error != 0 && host::StatusOfName(spelling, false, status) == 0) return error;
  return 0;
}

host::SystemError SettleBeforeClose(host::FileHandle file) {
  return host::kFlushesWholeFileSystem ? 0 : host::Flush(file);
}

host::SystemError FlushByName(const std::string& name) {
  host::FileHandle moved = host::kNoFile;
  // A read-only file is flushed through a handle for reading where the host allows it (POSIX).
  host::SystemError error = host::Open(name, host::kRead | host::kWrite | host::kNoFollow, moved);
  if (error != 0) error = host::Open(name, host::kRead | host::kNoFollow, moved);
  if (error == 0) error = host::Flush(moved);
  if (moved != host::kNoFile) host::CloseQuietly(moved);  // the flush has said what it found
  return error;
}

bool ReplacesInSteps(host::FileHandle file, const std::string& name,
                     const std::string& backupName) {
  if (backupName.empty() || host::RenamesOverInOneStep(file)) return false;
  host::FileStatus status;
  return host::StatusOfName(name, false, status) == 0 && status.kind == host::FileKind::kRegular;
}

namespace {

// The old file moved aside goes back under `name` after `error`, which is returned: the failed
// step's, whatever the way back meets.
host::SystemError MoveBack(Directory& directory, const std::string& backupName,
                           const std::string& name, host::SystemError error) {
  if (directory.Rename(backupName, name) == 0) {
    // Best effort: the step's own failure is the one reported.
    host::IgnoreError(FlushByName(name));
    host::IgnoreError(host::FlushDirectory("."));
  }
  return error;
}

}  // namespace

host::SystemError PutInPlace(Directory& directory, host::FileHandle& file,
                             const std::string& workName, const std::string& name, Settle settle,
                             PutStep& failed, const std::function<void()>& beforeRename,
                             const std::string& backupName) {
  failed = PutStep::kFlush;
  if (settle == Settle::kFileSystem && host::kFlushesWholeFileSystem) {
    if (const host::SystemError error = host::FlushFileSystem(file)) return error;
  }
  // A FUSE file system's syncfs reaches only the kernel's side of it (ntfs-3g's data stays in
  // its daemon); the file's own flush, which ntfs-3g carries out as a flush of its whole device,
  // follows it.
  if (const host::SystemError error = host::Flush(file)) return error;
  if (beforeRename) beforeRename();
  const bool inSteps = ReplacesInSteps(file, name, backupName);
  if (inSteps) {
    failed = PutStep::kBackUp;
    // A file under the backup's name is none of this replace's (the start removes ours), and it
    // may be the one copy of an archive: never renamed over.
    host::FileStatus standing;
    if (host::StatusOfName(backupName, false, standing) == 0 &&
        standing.kind == host::FileKind::kRegular)
      return host::kErrorExists;
    if (const host::SystemError error = directory.Rename(name, backupName)) return error;
    host::SystemError error = FlushByName(backupName);
    if (error == 0) error = host::FlushDirectory(".");
    if (error != 0) return MoveBack(directory, backupName, name, error);
  }
  failed = PutStep::kRename;
  if (const host::SystemError error = directory.Rename(workName, name))
    return inSteps ? MoveBack(directory, backupName, name, error) : error;
  failed = PutStep::kFlushMoved;
  if (const host::SystemError error = host::Flush(file)) return error;
  failed = PutStep::kFlushDirectory;
  if (const host::SystemError error = host::FlushDirectory(".")) return error;
  if (inSteps) {
    failed = PutStep::kRemoveBackup;
    if (const host::SystemError error = directory.Remove(backupName)) return error;
    if (const host::SystemError error = host::FlushDirectory(".")) return error;
  }
  failed = PutStep::kClose;
  const host::SystemError closed = host::Close(file);
  file = host::kNoFile;
  return closed;
}

}  // namespace files
