// Creating a file to write: never through a link, into a FIFO or a device, over a read-only file
// or over one of the run's own files under another name; a file with other hard links is
// replaced by a fresh one, so that no name elsewhere changes with it. The name finds its file by
// the case rule (files/bare_name.h), by its UTF-8 spelling only. What the open gives is looked at
// once more before it is cut to 0 bytes, since the name may have changed hands in between; a
// file that is not there is created exclusively, never through a link that appeared meanwhile.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "files/directory.h"
#include "host/files.h"

namespace files {

// A file known by its identity (device and file number), whatever names it has.
struct Identity {
  std::uint64_t device = 0;
  std::uint64_t number = 0;
  bool known = false;

  static Identity Of(const host::FileStatus& status);
  bool Is(const host::FileStatus& status) const;
};

// The files a run has written, each with the number of the entry it was written for, by its
// name as a file system that folds names compares it (format::FoldTextCase): there the file a
// name is taken for is found by its name, and a file's number is no identity on every such file
// system (vfat numbers a file anew once the kernel has let it go). The unpacker keeps it only
// where the file system folds names, the one place a member can meet a file of this run under
// a name DOS tells apart, so that elsewhere it costs nothing.
class WrittenFiles {
 public:
  void Note(const std::string& spelling, std::size_t number);
  // The entry the file under `spelling` was last written for; false when this run wrote none.
  bool Find(const std::string& spelling, std::size_t& number) const;

 private:
  std::unordered_map<std::string, std::uint32_t> entries_;
};

struct CreateRule {
  bool readToo = false;           // open for reading and writing, not for writing only
  bool replaceLinks = false;      // a symbolic link under the name is removed, not refused
  std::vector<Identity> guarded;  // files that are refused under any name
  // The name as it is spelled only, never its case variant, where the file system keeps names as
  // given (a work file's: files/work_file.h).
  bool exactName = false;
};

// Why what stands under the name is not written over.
enum class Refusal {
  kNone,
  kLink,  // a symbolic link, where the rule refuses them
  kDirectory,
  kSpecial,  // a FIFO, a device, anything but a regular file
  kGuarded,  // one of the rule's guarded files
  kReadOnly,
  kGainedName,       // it had one name when looked at and more once opened
  kTakenForAnother,  // nothing is there by the name, yet the file system holds it taken: it
                     // takes the name for another entry's (folding, a short alias)
};

// The step whose host call failed.
enum class CreateStep { kNone, kRemove, kOpen, kStatus, kTruncate };

struct Created {
  host::FileHandle file = host::kNoFile;  // open, empty; kNoFile when refused or failed
  std::string spelling;                   // the name the file has
  Refusal refusal = Refusal::kNone;
  std::size_t guarded = 0;  // with kGuarded: the index in the rule's list
  host::SystemError error = 0;
  CreateStep failed = CreateStep::kNone;
  // Something stood under the name, by the case rule, when it was looked at: a failure then is
  // no sign that the file system cannot hold the name.
  bool existed = false;
};

Created Create(Directory& directory, const std::string& name, const CreateRule& rule);

// The first step of Create alone: where the directory holds no spelling of the name, nothing is
// there to look at, and the file is made at once, exclusively and through no link. True with
// `out` holding the new, empty file, which nobody else's can be; false, with nothing changed, when
// the index holds a spelling of the name or the create failed.
bool CreateFresh(Directory& directory, const std::string& name, const CreateRule& rule,
                 Created& out);

// Whether Create would refuse to write over the file of this status (looked at without
// following a link); `guarded` receives the index with kGuarded.
Refusal RefusalOf(const host::FileStatus& status, const CreateRule& rule, std::size_t& guarded);

}  // namespace files
