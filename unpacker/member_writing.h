// Writing the members: each into a file of its own in the current directory, created by the one
// safe rule (files/safe_create.h) and never over the archive or the list under any name.
#pragma once

#include <cstdint>
#include <string>

#include "files/safe_create.h"
#include "format/archive_format.h"
#include "unpacker/archive_directory.h"
#include "unpacker/member_writeback.h"
#include "unpacker/messages.h"

namespace unpacker {

// The files of this run that nothing it writes may be: the archive, and the list once begun.
struct RunFiles {
  files::Identity archive;
  files::Identity list;
  // Each member's file with its entry, where the file system folds names (NameIndex::Folds):
  // there alone can a name be taken for another member's.
  files::WrittenFiles members;

  // The rule of every file the run creates: for writing only, no link followed, the archive and
  // the list guarded.
  files::CreateRule Rule() const;
};

// Why a create was refused or failed, in the words of the messages.
std::string WhyNotCreated(const files::Created& created);
const char* RefusalText(files::Refusal refusal, std::size_t guarded);

// Writes member `index`, the bytes from the entry's offset to `end`, under its name by `rule`
// (runFiles.Rule(), made once for all members), and notes its file in `runFiles`; a large member's
// writeback is begun through `writeback` before its file is closed. False, with a
// message, when the name is refused or the file cannot be created; a failed write ends the run.
bool WriteMember(Output& out, Archive& archive, std::int32_t index,
                 const format::DirectoryEntry& entry, std::int64_t end,
                 const files::CreateRule& rule, RunFiles& runFiles, MemberWriteback& writeback);

}  // namespace unpacker
