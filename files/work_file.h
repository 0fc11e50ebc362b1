// A file written under a work name and put in place of its real name only when complete, so that
// a run that stops leaves the old file, or none, but never half a new one.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "files/directory.h"
#include "files/safe_create.h"
#include "host/files.h"

namespace files {

// A work file is made and removed under exactly its own name. Where the file system keeps names
// as they are given, a file whose name differs from it in letter case alone is another's (a
// user's, a member the unpacker wrote) and is never written or removed: these are the entries
// so named, for a word to the user. Empty where the file system folds names, since the name and
// its variant are one file there, which the work file's name takes as DOS did.
std::vector<std::string> OtherSpellings(Directory& directory, const std::string& name);

// Removes the entry under exactly `name` (on a folding file system, the one the name denotes),
// read-only too: what a stopped run left under its work name. Nothing there is no error; a
// directory of that name is (the host's own).
host::SystemError RemoveWorkFile(Directory& directory, const std::string& name);

// Removes the work file under exactly `name` only while it is `made` (the file this run created),
// the removal made durable: what a stop does with a finished file that no later run may take for
// its own. 0 also when nothing is there; kErrorExists when another file stands there now, which
// stays.
host::SystemError RemoveOwnWorkFile(Directory& directory, const std::string& name,
                                    const Identity& made);

// What reaches the disk before the rename: the work file alone, or everything written to its
// file system too (the files the work file vouches for, as the unpacker's list does its
// members: host::FlushFileSystem where the host has it, else each was flushed on its own,
// SettleBeforeClose).
enum class Settle { kFile, kFileSystem };

// For each file that a work file put in place with Settle::kFileSystem vouches for, before it is
// closed: its flush where the host cannot flush a whole file system at once (Windows), nothing
// where it can.
host::SystemError SettleBeforeClose(host::FileHandle file);

// Flushes the regular file under `name` through a handle of its own, for a file that was just
// moved: a FAT file system writes the moved entry only with the file.
host::SystemError FlushByName(const std::string& name);

// The steps of PutInPlace, for a caller that tells them apart. kBackUp and kRemoveBackup are
// taken only where a rename over the old file is not one step.
enum class PutStep {
  kFlush,
  kBackUp,
  kRename,
  kFlushMoved,
  kFlushDirectory,
  kRemoveBackup,
  kClose
};

// Whether PutInPlace moves the file under `name` aside to `backupName` first: a backup name is
// given, a rename over a file is not one step where `file` lies, and a regular file is there.
bool ReplacesInSteps(host::FileHandle file, const std::string& name, const std::string& backupName);

// Puts the open work file in place of `name`, so that a power cut at any moment leaves the old
// file or the whole new one: flushes it (by `settle`), runs `beforeRename` (the last moment at
// which the old file stays), renames the work file over `name` in one step, flushes the still
// open file once more (a FAT file system writes the moved entry only with the renamed file's
// own data), then the directory's entries, and closes it (`file` becomes kNoFile; a step that
// fails before leaves it open). Returns 0 or the failed step's host error, `failed` that step.
//
// Where a rename over a file is not one step (FAT) and `backupName` is given, a regular file
// under `name` is first moved to `backupName` (host::kErrorExists where a regular file is there
// already, which stays) and flushed with the directory, the work file then
// renamed to the free `name`, and the backup removed once the new file and its entry are on the
// disk: at every moment one of the three names holds a whole file (files/archive_recovery.h puts
// it back in place). A step that fails once the old file is moved aside and before the work file
// is renamed moves it back (flushed), so that the old file is in place again where the host
// allows; where that fails too, it stays under `backupName`.
host::SystemError PutInPlace(Directory& directory, host::FileHandle& file,
                             const std::string& workName, const std::string& name, Settle settle,
                             PutStep& failed, const std::function<void()>& beforeRename = {},
                             const std::string& backupName = {});

}  // namespace files
