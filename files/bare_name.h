// A bare name to its file: the entry of exactly that name or, only when there is none, the one
// case variant the name index knows (files/name_index.h). Every look-up, open and create of
// both programs goes through here.
//
// A name of the archive or the list is code page 437 bytes; on disk it is the PC's characters
// in UTF-8 ("ÄÖü.SHP" for 8E 99 81 ".SHP"), which the host spells as it spells its names. Where
// the host takes names as bytes, a name that finds no file by its UTF-8 spelling also finds one
// named by its stored bytes, as earlier versions and emulators wrote them, when those bytes are
// no other name's UTF-8 spelling.
#pragma once

#include <string>

#include "files/name_index.h"
#include "format/name_rules.h"
#include "host/files.h"

namespace files {

// The host's name for a name of the PC, and the PC's bytes of a host name (for messages; a
// name that is no UTF-8 of the code page, one spelled by its stored bytes, stays as it is).
std::string HostName(const std::string& name);
std::string PcName(const std::string& hostName);

// `attempt` on the spelling and, only when nothing of that exact name is there, once more on its
// case variant: an exact name, the common case, costs no look-up in the index. In a directory
// whose file system folds names (files/name_index.h) only an entry it lists is attempted: a file
// the file system would hand back under another name is none of this name's.
template <typename Attempt>
host::SystemError WithCaseVariant(const std::string& spelling, std::string& used, Attempt attempt) {
  used = spelling;
  NameIndex& names = CurrentDirectoryNames();
  // A path (the look-ahead's workers open only those) never asks the index, which is the pass's.
  if (format::ClassifyName(spelling, format::kBareNameRules) == format::NameClass::kOrdinary &&
      names.Folds()) {
    std::string entry = names.Entry(spelling);
    if (entry.empty()) return host::kErrorNotFound;
    used = std::move(entry);
    return attempt(used);
  }
  host::SystemError error = attempt(spelling);
  if (error == host::kErrorNotFound) {
    std::string other = names.CaseVariant(spelling);
    if (other != spelling) {
      used = std::move(other);
      error = attempt(used);
    }
  }
  return error;
}

// Whether a name's stored bytes may name its file: only bytes that are no UTF-8 spelling of the
// PC's characters, as an earlier version or an emulator wrote them. Bytes that are one ("\xC3\xA9"
// is "é", and the spelling of 82h) belong to that other name, whoever made the file.
bool StoredBytesMayName(const std::string& name);

// Runs `attempt` (a host call on a host name, returning its error) on the name's UTF-8 spelling
// by the case rule and, where nothing is there, the host takes names as bytes and `storedBytes`
// allows it, on its stored bytes by the case rule (StoredBytesMayName). `used` is the spelling
// that found something, else the UTF-8 one, under which a new file is made.
template <typename Attempt>
host::SystemError WithCaseRule(const std::string& name, std::string& used, Attempt attempt,
                               bool storedBytes = true) {
  const std::string spelled = HostName(name);
  host::SystemError error = WithCaseVariant(spelled, used, attempt);
  if (error != host::kErrorNotFound || !host::kNamesAreBytes || spelled == name || !storedBytes ||
      !StoredBytesMayName(name))
    return error;
  // A file system that allows UTF-8 names only refuses the bytes themselves with an error of
  // its own: they count only where an entry of that name is there.
  std::string stored;
  const host::SystemError again = WithCaseVariant(name, stored, attempt);
  host::FileStatus status;
  if (again != 0 && host::StatusOfName(stored, false, status) != 0) {
    used = spelled;
    return error;
  }
  used = std::move(stored);
  return again;
}

// What a name refers to, looked at by status.
struct Found {
  std::string spelling;     // the entry's name, or the name itself when nothing is there
  host::SystemError error;  // of the status query: 0 when something is there
  host::FileStatus status;
  bool exists() const { return error == 0; }
};

// A symbolic link itself when `followLinks` is false; `storedBytes` as for WithCaseRule.
Found Look(const std::string& name, bool followLinks = false, bool storedBytes = true);

}  // namespace files
