// What the file system, the volume, that holds a file does on the disk, and the calls that put
// its writes in an order a power cut cannot break: declared once and defined by a POSIX twin
// (volumes_posix.cc) and a Windows twin (volumes_windows.cc).
#pragma once

#include "host/files.h"

namespace host {

// Whether a rename over an existing file of the file system that holds `file` replaces it in one
// step that no power cut can split. Not so on FAT12/16/32, which may free the old file's clusters
// on the disk before the moved entry is there: the file system type from fstatfs on Linux, the
// volume's file system name on Windows. True where the host cannot tell.
bool RenamesOverInOneStep(FileHandle file);

// Whether asking the file system that holds `file` to write out what was written to it, while
// more is being written, shortens the flush that follows (FlushFileSystem): so where the kernel
// writes it to a disk of its own (Linux); not where the writes stay in memory (tmpfs, ramfs) or
// in a daemon of their own (FUSE), nor where no whole file system is flushed (Windows).
bool WritebackAheadPays(FileHandle file);

// Whether writing files' bytes on a thread of their own, while the next files are created, gains
// on the file system that holds `file`: where a write only fills memory that the kernel keeps or
// writes out later (tmpfs, ramfs, ext2 to ext4 on Linux), it takes none of the directory's locks
// that serialise the creates. Not where a daemon does both in turn (FUSE), not where it was not
// measured, and not on Windows, where each file is flushed on its own.
bool WritingAheadPays(FileHandle file);

// Removes the file under `name` (not a directory) and flushes the directory, so that the removal
// is on the disk before the file's space is given back: on POSIX the file is held open across
// the removal and the flush (FAT frees a removed file's clusters only once it is closed, and
// would else write the freed clusters before the removed entry, leaving an empty file under the
// name after a cut). Windows removes and writes the entry in one call.
SystemError RemoveDurably(const std::string& name);

// A work file that a signal which ends the process (SIGTERM, SIGQUIT) removes on its way out:
// the file under `name` in the current directory (a bare name of at most 63 bytes), while it is
// still the file `device`:`number`, so that a later run never takes it for a finished one. One
// at a time; an empty name forgets it. Nothing on Windows, whose console ends a program without
// running its code.
void RemoveAtFatalSignal(const char* name, std::uint64_t device, std::uint64_t number);

// For the handlers of those signals: the removal and the directory's flush, made of calls that a
// signal handler may make.
void RemoveMarkedFileNow();

}  // namespace host
