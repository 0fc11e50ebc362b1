// A file written under a work name and put in place of its real name only when complete, so that
// a run that stops leaves the old file, or none, but never half a new one.
#pragma once

#include <functional>
#include <string>

#include "host/files.h"

namespace files {

// Removes every entry whose name equals `name` ignoring case, read-only ones too: what a stopped
// run left under its work name. A directory of that name is an error (the host's own).
host::SystemError RemoveEverySpelling(const std::string& name);

// The steps of PutInPlace, for a caller that tells them apart.
enum class PutStep { kFlush, kClose, kRename, kFlushDirectory };

// Puts the open work file in place of `name`: flushes it to the disk (with `flush`), closes it
// (`file` becomes kNoFile; a failed flush leaves it open), runs `beforeRename` (the last moment
// at which the old file stays), renames the work file over `name` in one step, then flushes the
// directory's entries (with `flush`). Returns 0 or the failed step's host error, `failed` that
// step.
host::SystemError PutInPlace(host::FileHandle& file, const std::string& workName,
                             const std::string& name, bool flush, PutStep& failed,
                             const std::function<void()>& beforeRename = {});

}  // namespace files
