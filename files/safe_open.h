// Opening a file that is there, by the case rule (files/bare_name.h), without ever hanging on a
// FIFO or a device under the name: the open does not block, and only a regular file is kept
// open. The handle stays non-blocking, which a regular file reads and writes the same.
#pragma once

#include <string_view>

#include "files/bare_name.h"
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
Opened OpenRegular(std::string_view name, unsigned flags);

}  // namespace files
