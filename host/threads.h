// The table of open files a helper thread works in. A host twin: threads_posix.cc,
// threads_windows.cc.
#pragma once

#include "host/files.h"

namespace host {

// Whether OwnFileTable can give a thread a table of its own (Linux): opens and closes there take
// no lock that the process's other threads take too.
extern const bool kOwnFileTables;

// For a helper thread, first thing: from now on it opens and closes its files in a table of its
// own, which holds of the process's open files only the standard streams and `keep`, so that no file the program closes
// stays open behind its back and no lock outlives its holder. The files it opens are its own:
// no other thread can use them. False, with nothing changed, where the host has no such table.
bool OwnFileTable(FileHandle keep);

}  // namespace host
