// Writing the members: each into a file of its own in the current directory, created by the one
// safe rule (files/safe_create.h) and never over the archive or the list under any name.
#pragma once

#include <cstdint>
#include <string>

#include "files/directory.h"
#include "files/safe_create.h"
#include "format/archive_format.h"
#include "unpacker/archive_directory.h"
#include "unpacker/member_writeback.h"
#include "unpacker/messages.h"

namespace unpacker {

// The files of this run that nothing it writes may be: the archive, and the list once begun.
struct RunFiles {
  explicit RunFiles(files::Directory& directory) : directory(directory) {}

  files::Directory& directory;  // the run's, in which the members are written
  files::Identity archive;
  files::Identity list;
  // Each member's file with its entry, where the file system folds names (Directory::Folds):
  // there alone can a name be taken for another member's.
  files::WrittenFiles members;

  // The rule of every file the run creates: for writing only, no link followed, the archive and
  // the list guarded.
  files::CreateRule Rule() const;
};

// Why a create was refused or failed, in the words of the messages.
std::string WhyNotCreated(const files::Created& created);
const char* RefusalText(files::Refusal refusal, std::size_t guarded);

// What became of a member. The list never names a file whose bytes are not the member's: where
// a member is refused over something that stands under its name, or under the name of the
// archive or the list, no list is put in place (ListWriter::Withhold).
enum class MemberOutcome {
  kWritten,
  kRefused,       // not written, and nothing the repacker would take for it is there
  kFileInTheWay,  // not written for what stands under its name, which is kept
  kRunFileName,   // not written: its name is the archive's or the list's
};

// Why a member's bytes could not all be written to its file.
struct WriteFailure {
  host::SystemError error = 0;  // the host's, 0 where the archive ended early
  std::string why;              // in the words of the messages
  bool closed = false;          // the close was what failed: the file is gone from the run's hands
};

// What became of the file of a member that was not written whole.
enum class Unfinished {
  kRemoved,
  kLeft,     // it could not be removed
  kNotOurs,  // another file took its name meanwhile, and is kept
  kNotMade,  // its file could not be created
};

// Writes member `index`, the bytes from the entry's offset to `end`, under its name by `rule`
// (runFiles.Rule(), made once for all members), and notes its file in `runFiles`; a large member's
// writeback is begun through `writeback` before its file is closed. Not kWritten, with a
// message, when the name is refused or what stands under it; a file that cannot be created (a
// name the file system refuses aside, where nothing stood under it) or a failed write ends the
// run, the failed member's file removed and `whole` members before it said to be whole; a create
// that finds the disk full is said as a write that does.
MemberOutcome WriteMember(Output& out, Archive& archive, std::int32_t index,
                          const format::DirectoryEntry& entry, std::int64_t end,
                          const files::CreateRule& rule, RunFiles& runFiles,
                          MemberWriteback& writeback, std::int64_t whole);

// The steps of WriteMember, for a run that writes members on a thread of their own while it
// creates the next ones' files.
//
// Creates the member's file where its name breaks no rule and nothing can be in its way
// (files::CreateFresh): false, with nothing changed, where WriteMember must take its own way.
bool CreateFreshMember(files::Directory& directory, const std::string& name,
                       const files::CreateRule& rule, files::Created& member);
// Writes the archive's bytes from `start` to `end` into the member's new, empty `file`, begins a
// large one's writeback, and closes the file: true. False with `failure`, the file then still
// open (unless its close failed) for Unmake.
// Uses the archive's member block (Archive::MemberBytes), which nothing else may use meanwhile.
bool FillMember(Archive& archive, host::FileHandle file, std::int64_t start, std::int64_t end,
                MemberWriteback& writeback, WriteFailure& failure);
// Closes the open `file` that this run made or cut under `spelling`, and removes the name while
// it is still that file's, by identity: a name some other file took meanwhile is left alone.
// Only on the pass's thread, whose `directory` it is.
Unfinished Unmake(files::Directory& directory, host::FileHandle file, const std::string& spelling);
// The message of a member whose bytes could not be written whole, `whole` members before it
// written, its file `left` as said, and the end of the run: no list.
[[noreturn]] void FailWrite(Output& out, std::int32_t index, const std::string& spelling,
                            const WriteFailure& failure, Unfinished left, std::int64_t whole);

}  // namespace unpacker
