// Creating a file to write, safely: nothing is ever written through a link, into a FIFO or a
// device, over a read-only file or over one of the run's own files under another name.
//
// The name finds its file by the case rule (files/bare_name.h). Whatever stands there is looked
// at without following a link and refused, or replaced, before anything is truncated: a file
// with other hard links is removed and a fresh one created, so that no name elsewhere changes
// with it. What the open gives is looked at once more, since the name may have changed hands in
// between, and only then cut to 0 bytes. A file that is not there is created exclusively,
// never opened through a link that appeared meanwhile.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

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

// The files a run has written, by identity, each with the name and the number it was written
// under. A file system that folds more than ASCII letters, or drops a last dot, can take two
// names that DOS tells apart for one file: the second must not silently replace the first.
class WrittenFiles {
 public:
  void Note(const host::FileStatus& status, const std::string& name, std::size_t number);
  struct Written {
    std::string name;
    std::size_t number;
  };
  // The file's entry, or nullptr when this run has not written it.
  const Written* Find(const host::FileStatus& status) const;

 private:
  std::map<std::pair<std::uint64_t, std::uint64_t>, Written> files_;
};

struct CreateRule {
  bool readToo = false;           // open for reading and writing, not for writing only
  bool replaceLinks = false;      // a symbolic link under the name is removed, not refused
  std::vector<Identity> guarded;  // files that are refused under any name
  // Files refused under a name that differs from their own by the case rule; the same name
  // replaces its file.
  const WrittenFiles* written = nullptr;
};

// Why what stands under the name is not written over.
enum class Refusal {
  kNone,
  kLink,  // a symbolic link, where the rule refuses them
  kDirectory,
  kSpecial,  // a FIFO, a device, anything but a regular file
  kGuarded,  // one of the rule's guarded files
  kReadOnly,
  kGainedName,  // it had one name when looked at and more once opened
  kWritten,     // one the rule's written files has under another name
};

// The step whose host call failed.
enum class CreateStep { kNone, kRemove, kOpen, kStatus, kTruncate };

struct Created {
  host::FileHandle file = host::kNoFile;  // open, empty; kNoFile when refused or failed
  std::string spelling;                   // the name the file has
  Refusal refusal = Refusal::kNone;
  std::size_t guarded = 0;                         // with kGuarded: the index in the rule's list
  const WrittenFiles::Written* written = nullptr;  // with kWritten: what the file was written as
  host::SystemError error = 0;
  CreateStep failed = CreateStep::kNone;
};

Created Create(const std::string& name, const CreateRule& rule);

// Whether Create would refuse to write over the file of this status (looked at without
// following a link) under `name`; `guarded` receives the index with kGuarded.
Refusal RefusalOf(const host::FileStatus& status, const std::string& name, const CreateRule& rule,
                  std::size_t& guarded);

}  // namespace files
