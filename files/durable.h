// Making a commit durable through a power cut. A commit marker (the unpacker's list) goes under
// its name only once every file it stands for is on the disk: on a file system that writes
// data late, the rename could otherwise reach the disk before the bytes it vouches for.
#pragma once

#include "host/files.h"

namespace files {

// For each file written for a commit, before it is closed: its flush where the host cannot flush
// the whole file system at once (Windows), nothing where it can.
host::SystemError SettleBeforeClose(host::FileHandle file);

// Once every file of the commit is written: everything on the file system of `file` reaches the
// disk, in one call where the host has one (syncfs costs far less than a flush per file), else
// `file` itself, whose companions were settled one by one.
host::SystemError SettleAll(host::FileHandle file);

}  // namespace files
