// Opening a file that is there, by the case rule (files/bare_name.h), without ever hanging on a
// FIFO or a device under the name: the open does not block, and only a regular file is kept
// open. The handle stays non-blocking, which a regular file reads and writes the same.
#pragma once

#include <string_view>

#include "files/bare_name.h"
#include "files/directory.h"
#include "host/files.h"

namespace files {

struct Opened {
  host::FileHandle file = host::kNoFile;  // open when `error` is 0 and `regular`
  HostSpelling spelling;                  // the name of the last attempt
  host::FileStatus status;
  host::SystemError error = 0;  // of the open, or of the status query right after it
  bool regular = false;         // false with `error` 0: something else stands there (closed)
};

// `flags` as host::Open takes them, without kCreate.
Opened OpenRegular(Directory& directory, std::string_view name, unsigned flags);

// What a run's other threads (the look-ahead's workers) may do in its Directory: open a name for
// reading under its exact spellings (WithExactSpelling), never its case variant, so that the
// name index stays the Directory's thread's alone. A name the case rule finds, that thread finds.
class ExactReads {
 public:
  explicit ExactReads(const Directory&) {}

  // OpenRegular for reading; a symbolic link itself is opened, and refused, with `noFollow`.
  Opened OpenForReading(std::string_view name, bool noFollow) const;
  // The open for reading alone, never through a link and without the status that tells what was
  // opened: for a caller that compares the file's status with one it took before, once it has
  // read the file.
  host::SystemError OpenForReadingAlone(std::string_view name, host::FileHandle& file) const;
};

}  // namespace files
