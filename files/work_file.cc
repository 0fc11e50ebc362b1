#include "files/work_file.h"

#include "files/bare_name.h"
#include "files/name_index.h"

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

host::SystemError PutInPlace(host::FileHandle& file, const std::string& workName,
                             const std::string& name, Settle settle, PutStep& failed,
                             const std::function<void()>& beforeRename) {
  failed = PutStep::kFlush;
  if (settle == Settle::kFileSystem && host::kFlushesWholeFileSystem) {
    if (const host::SystemError error = host::FlushFileSystem(file)) return error;
  }
  // A FUSE file system's syncfs reaches only the kernel's side of it (ntfs-3g's data stays in
  // its daemon); the file's own flush, which ntfs-3g carries out as a flush of its whole device,
  // follows it.
  if (const host::SystemError error = host::Flush(file)) return error;
  if (beforeRename) beforeRename();
  failed = PutStep::kRename;
  if (const host::SystemError error = host::RenameReplacing(workName, name)) return error;
  CurrentDirectoryNames().Removed(workName);
  CurrentDirectoryNames().Added(name);
  failed = PutStep::kFlushMoved;
  if (const host::SystemError error = host::Flush(file)) return error;
  failed = PutStep::kFlushDirectory;
  if (const host::SystemError error = host::FlushDirectory(".")) return error;
  failed = PutStep::kClose;
  const host::SystemError closed = host::Close(file);
  file = host::kNoFile;
  return closed;
}

}  // namespace files
