/*
 * Runs the host's calls on names and then tells the name index what changed. The host call comes
 * first, since a failed one must leave the index as it was.
 */
#include "files/directory.h"

#include "host/volumes.h"

namespace files {

host::SystemError Directory::Open(const char* spelling, unsigned flags, host::FileHandle& file) {
  const host::SystemError error = host::Open(spelling, flags, file);
  if (error == 0 && (flags & host::kWrite) != 0) names_.Added(spelling);
  return error;
}

host::SystemError Directory::Remove(const std::string& spelling) {
  const host::SystemError error = host::Remove(spelling);
  if (error == 0) names_.Removed(spelling);
  return error;
}

host::SystemError Directory::RemoveDurably(const std::string& spelling) {
  const host::SystemError error = host::RemoveDurably(spelling);
  host::FileStatus status;
  // After an error the status query decides: the index keeps the name only while the query still
  // finds it.
  if (error == 0 || host::StatusOfName(spelling, false, status) != 0) names_.Removed(spelling);
  return error;
}

host::SystemError Directory::Rename(const std::string& from, const std::string& to) {
  const host::SystemError error = host::RenameReplacing(from, to);
  if (error != 0) return error;
  // Removed before Added, so a rename onto the same spelling ends with it listed.
  names_.Removed(from);
  names_.Added(to);
  return 0;
}

}  // namespace files
