#include "files/work_file.h"

#include "files/bare_name.h"
#include "files/name_index.h"
#include "host/volumes.h"

namespace files {

host::SystemError RemoveEverySpelling(const std::string& name) {
  for (const std::string& spelling : CurrentDirectoryNames().Spellings(HostName(name))) {
    host::FileStatus status;
    if (host::StatusOfName(spelling, false, status) != 0) continue;
    if (const host::SystemError error = host::Remove(spelling)) return error;
    CurrentDirectoryNames().Removed(spelling);
  }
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
  if (moved != host::kNoFile) host::Close(moved);
  return error;
}

namespace {

// Whether the file under `name` is to be moved aside before the work file takes its place.
bool ReplaceInSteps(host::FileHandle file, const std::string& name,
                    const std::string& backupName) {
  if (backupName.empty() || host::RenamesOverInOneStep(file)) return false;
  host::FileStatus status;
  return host::StatusOfName(name, false, status) == 0 && status.kind == host::FileKind::kRegular;
}

}  // namespace

host::SystemError PutInPlace(host::FileHandle& file, const std::string& workName,
                             const std::string& name, Settle settle, PutStep& failed,
                             const std::function<void()>& beforeRename,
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
  const bool inSteps = ReplaceInSteps(file, name, backupName);
  if (inSteps) {
    failed = PutStep::kBackUp;
    // A file under the backup's name is none of this replace's (the start removes ours), and it
    // may be the one copy of an archive: never renamed over.
    host::FileStatus standing;
    if (host::StatusOfName(backupName, false, standing) == 0 &&
        standing.kind == host::FileKind::kRegular)
      return host::kErrorExists;
    if (const host::SystemError error = host::RenameReplacing(name, backupName)) return error;
    CurrentDirectoryNames().Removed(name);
    CurrentDirectoryNames().Added(backupName);
    if (const host::SystemError error = FlushByName(backupName)) return error;
    if (const host::SystemError error = host::FlushDirectory(".")) return error;
  }
  failed = PutStep::kRename;
  if (const host::SystemError error = host::RenameReplacing(workName, name)) return error;
  CurrentDirectoryNames().Removed(workName);
  CurrentDirectoryNames().Added(name);
  failed = PutStep::kFlushMoved;
  if (const host::SystemError error = host::Flush(file)) return error;
  failed = PutStep::kFlushDirectory;
  if (const host::SystemError error = host::FlushDirectory(".")) return error;
  if (inSteps) {
    failed = PutStep::kRemoveBackup;
    if (const host::SystemError error = host::Remove(backupName)) return error;
    CurrentDirectoryNames().Removed(backupName);
    if (const host::SystemError error = host::FlushDirectory(".")) return error;
  }
  failed = PutStep::kClose;
  const host::SystemError closed = host::Close(file);
  file = host::kNoFile;
  return closed;
}

}  // namespace files
