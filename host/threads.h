// Helper threads that may fail to start, and the table of open files a thread works in. A host
// twin: threads_posix.cc, threads_windows.cc.
#pragma once

#include <cstdint>

#include "host/files.h"

namespace host {

using ThreadHandle = std::uintptr_t;

// Starts `run(context)` on a thread of its own. False, with nothing started, when the host has
// no thread to give (a process limit, no memory for its stack): the caller goes on without it.
bool StartThread(void (*run)(void*), void* context, ThreadHandle& thread);

// Waits for the thread's end and frees what it held.
void JoinThread(ThreadHandle thread);

// Whether OwnFileTable can give a thread a table of its own (Linux): opens and closes there take
// no lock that the process's other threads take too.
extern const bool kOwnFileTables;

// For a helper thread, first thing: from now on it opens and closes its files in a table of its
// own, which holds of the process's open files only `keep`, so that no file the program closes
// stays open behind its back and no lock outlives its holder. The files it opens are its own:
// no other thread can use them. False, with nothing changed, where the host has no such table.
bool OwnFileTable(FileHandle keep);

}  // namespace host
