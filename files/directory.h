// The run's current directory as one object: every look-up, open, create, removal and rename of
// a name in it goes through the Directory the run holds, which keeps the run's name index
// (files/name_index.h) true for what the run itself changes. Each run of a program makes one and
// hands it to what works on names; nothing of it is reached any other way, so nothing one run
// learnt of a directory reaches the next. A Directory is the thread's that made it; other threads
// get an ExactReads (files/safe_open.h), which opens exact names for reading and nothing else.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "files/name_index.h"
#include "host/files.h"

namespace files {

class Directory {
 public:
  Directory() = default;
  Directory(const Directory&) = delete;
  Directory& operator=(const Directory&) = delete;

  // The name index's answers (files/name_index.h).
  bool Folds() { return names_.Folds(); }
  bool MayFold() const { return names_.MayFold(); }
  std::string CaseVariant(const std::string& name) { return names_.CaseVariant(name); }
  std::vector<std::string> Spellings(const std::string& name) { return names_.Spellings(name); }
  std::string Entry(const std::string& name) { return names_.Entry(name); }
  bool HoldsNoSpelling(const std::string& name) { return names_.HoldsNoSpelling(name); }
  void TakeFoldedEntries(bool take) { names_.TakeFoldedEntries(take); }
  void LoadAhead() { names_.LoadAhead(); }
  void Expect(std::size_t count) { names_.Expect(count); }

  // The host's calls on a spelling the caller has found (files/bare_name.h), each returning the
  // host's error. What an open for writing gives is an entry under that spelling from then on.
  host::SystemError Open(const char* spelling, unsigned flags, host::FileHandle& file);
  host::SystemError Remove(const std::string& spelling);
  // A removal made durable (host::RemoveDurably); gone is gone though the flush after it failed.
  host::SystemError RemoveDurably(const std::string& spelling);
  // A rename over whatever `to` is.
  host::SystemError Rename(const std::string& from, const std::string& to);

 private:
  NameIndex names_;
};

}  // namespace files
