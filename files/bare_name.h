// A bare name to its file: the entry of exactly that name or, only when there is none, the one
// case variant the name index of the run's Directory knows (files/directory.h). Every look-up,
// open and create of both programs goes through here. On disk a name's code page 437 bytes are
// the PC's characters in UTF-8 ("ÄÖü.SHP" for 8E 99 81 ".SHP"); where the host takes names as
// bytes, a name found under no UTF-8 spelling may also find a file named by its stored bytes, as
// earlier tools wrote them, when those bytes are no other name's UTF-8 spelling.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "files/directory.h"
#include "files/name_index.h"
#include "host/files.h"

namespace files {

// The host's name for a name of the PC, and the PC's bytes of a host name (for messages; a
// name that is no UTF-8 of the code page, one spelled by its stored bytes, stays as it is).
std::string HostName(const std::string& name);
std::string PcName(const std::string& hostName);

// A name as the host's calls take it, ended by a zero byte. A listed name (12 bytes, at most 36
// in UTF-8) is spelled in a buffer of its own, on the stack of the open that needs it: an open
// allocates nothing for its name. A longer one goes to the heap.
class HostSpelling {
 public:
  HostSpelling() { inline_[0] = '\0'; }
  HostSpelling(const HostSpelling& other) { Assign(other.view()); }
  HostSpelling& operator=(const HostSpelling& other) {
    if (this != &other) Assign(other.view());
    return *this;
  }

  // The PC's name in UTF-8 (HostName); true when it is all ASCII, so that it is its own spelling.
  bool SpellPcName(std::string_view name);
  // A host name as it is.
  void Assign(std::string_view hostName);

  const char* c_str() const { return onHeap_ ? heap_.c_str() : inline_; }
  std::string_view view() const { return {c_str(), size_}; }
  std::string str() const { return std::string(view()); }

 private:
  char* Room(std::size_t size);  // where a spelling of up to `size` bytes is written
  void End(std::size_t size);    // after the `size` bytes written there

  char inline_[48];
  std::size_t size_ = 0;
  bool onHeap_ = false;
  std::string heap_;  // a spelling that may not fit inline_
};

// Whether a name's stored bytes may name its file: only bytes that are no UTF-8 spelling of the
// PC's characters, as an earlier version or an emulator wrote them. Bytes that are one ("\xC3\xA9"
// is "é", and the spelling of 82h) belong to that other name, whoever made the file.
bool StoredBytesMayName(const std::string& name);

namespace detail {

// `attempt` (a host call on a name ended by a zero byte, returning its error) on the spelling
// and, with a `directory`, only when nothing of that exact name is there, once more on its case
// variant: an exact name, the common case, costs no look-up in the index. In a directory whose
// file system folds names (files/name_index.h) only an entry it lists is attempted: a file the
// file system would hand back under another name is none of this name's. `spelling` is left the
// one of the last attempt.
template <typename Attempt>
host::SystemError WithCaseVariant(Directory* directory, HostSpelling& spelling, Attempt attempt) {
  if (directory == nullptr) return attempt(spelling.c_str());
  // Where the file system is known to fold nothing, the name need not even be looked at.
  if (directory->MayFold() && IsBare(spelling.view()) && directory->Folds()) {
    const std::string entry = directory->Entry(spelling.str());
    if (entry.empty()) return host::kErrorNotFound;
    spelling.Assign(entry);
    return attempt(spelling.c_str());
  }
  host::SystemError error = attempt(spelling.c_str());
  if (error == host::kErrorNotFound) {
    const std::string asked = spelling.str();
    const std::string other = directory->CaseVariant(asked);
    if (other != asked) {
      spelling.Assign(other);
      error = attempt(spelling.c_str());
    }
  }
  return error;
}

// Runs `attempt` on the name's UTF-8 spelling by the case rule (WithCaseVariant) and, where
// nothing is there, the host takes names as bytes and `storedBytes` allows it, on its stored
// bytes by the case rule (StoredBytesMayName). `used` is the spelling that found something, else
// the UTF-8 one, under which a new file is made.
template <typename Attempt>
host::SystemError WithSpellings(Directory* directory, std::string_view name, HostSpelling& used,
                                Attempt attempt, bool storedBytes) {
  const bool ascii = used.SpellPcName(name);
  const host::SystemError error = WithCaseVariant(directory, used, attempt);
  if (error != host::kErrorNotFound || !host::kNamesAreBytes || ascii || !storedBytes ||
      !StoredBytesMayName(std::string(name)))
    return error;
  // A file system that allows UTF-8 names only refuses the bytes themselves with an error of
  // its own: they count only where an entry of that name is there.
  HostSpelling stored;
  stored.Assign(name);
  const host::SystemError again = WithCaseVariant(directory, stored, attempt);
  host::FileStatus status;
  if (again != 0 && host::StatusOfName(stored.c_str(), false, status) != 0) {
    used.SpellPcName(name);
    return error;
  }
  used = stored;
  return again;
}

}  // namespace detail

// `attempt` on the name by the case rule in `directory`: its UTF-8 spelling, then its case
// variant, then (where the host takes names as bytes and `storedBytes` allows it) its stored
// bytes the same way. `used` is the spelling that found something, else the UTF-8 one, under
// which a new file is made.
template <typename Attempt>
host::SystemError WithCaseRule(Directory& directory, std::string_view name, HostSpelling& used,
                               Attempt attempt, bool storedBytes = true) {
  return detail::WithSpellings(&directory, name, used, attempt, storedBytes);
}

// WithCaseRule without the case variant: the exact spellings alone, which ask no name index (for
// the threads that have none, files/safe_open.h).
template <typename Attempt>
host::SystemError WithExactSpelling(std::string_view name, HostSpelling& used, Attempt attempt) {
  return detail::WithSpellings(nullptr, name, used, attempt, true);
}

// What a name refers to, looked at by status.
struct Found {
  std::string spelling;     // the entry's name, or the name itself when nothing is there
  host::SystemError error;  // of the status query: 0 when something is there
  host::FileStatus status;
  bool exists() const { return error == 0; }
};

// A symbolic link itself when `followLinks` is false; `storedBytes` as for WithCaseRule.
Found Look(Directory& directory, std::string_view name, bool followLinks = false,
           bool storedBytes = true);

}  // namespace files
