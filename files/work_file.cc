#include "files/work_file.h"

#include "files/name_index.h"

namespace files {

host::SystemError RemoveEverySpelling(const std::string& name) {
  for (const std::string& spelling : CurrentDirectoryNames().Spellings(name)) {
    host::FileStatus status;
    if (host::StatusOfName(spelling, false, status) != 0) continue;
    if (const host::SystemError error = host::Remove(spelling)) return error;
    CurrentDirectoryNames().Removed(spelling);
  }
  return 0;
}

host::SystemError PutInPlace(host::FileHandle& file, const std::string& workName,
                             const std::string& name, bool flush, PutStep& failed,
                             const std::function<void()>& beforeRename) {
  if (flush) {
    failed = PutStep::kFlush;
    if (const host::SystemError error = host::Flush(file)) return error;
  }
  failed = PutStep::kClose;
  const host::SystemError closed = host::Close(file);
  file = host::kNoFile;
  if (closed != 0) return closed;
  if (beforeRename) beforeRename();
  failed = PutStep::kRename;
  if (const host::SystemError error = host::RenameReplacing(workName, name)) return error;
  CurrentDirectoryNames().Removed(workName);
  CurrentDirectoryNames().Added(name);
  if (flush) {
    failed = PutStep::kFlushDirectory;
    if (const host::SystemError error = host::FlushDirectory(".")) return error;
  }
  return 0;
}

}  // namespace files
