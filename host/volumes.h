// What the host says of the file system, the volume, that holds a file: declared once and
// defined by a POSIX twin (volumes_posix.cc) and a Windows twin (volumes_windows.cc).
#pragma once

#include "host/files.h"

namespace host {

// Whether a rename over an existing file of the file system that holds `file` replaces it in one
// step that no power cut can split. Not so on FAT12/16/32, which may free the old file's clusters
// on the disk before the moved entry is there: the file system type from fstatfs on Linux, the
// volume's file system name on Windows. True where the host cannot tell.
bool RenamesOverInOneStep(FileHandle file);

}  // namespace host
