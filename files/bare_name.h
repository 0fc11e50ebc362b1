// A bare name to its file: the entry of exactly that name or, only when there is none, the one
// case variant the name index knows (files/name_index.h). Every look-up, open and create of
// both programs goes through here.
#pragma once

#include <string>

#include "files/name_index.h"
#include "host/files.h"

namespace files {

// Runs `attempt` (a host call on a name, returning its error) on the name as given and, only when
// nothing of that exact name is there, once more on the case variant: an exact name, the common
// case, costs no look-up in the index. `used` is the spelling of the last attempt.
template <typename Attempt>
host::SystemError WithCaseRule(const std::string& name, std::string& used, Attempt attempt) {
  used = name;
  host::SystemError error = attempt(name);
  if (error == host::kErrorNotFound) {
    std::string other = CurrentDirectoryNames().CaseVariant(name);
    if (other != name) {
      used = std::move(other);
      error = attempt(used);
    }
  }
  return error;
}

// What a name refers to, looked at by status.
struct Found {
  std::string spelling;     // the entry's name, or the name itself when nothing is there
  host::SystemError error;  // of the status query: 0 when something is there
  host::FileStatus status;
  bool exists() const { return error == 0; }
};

// A symbolic link itself when `followLinks` is false.
Found Look(const std::string& name, bool followLinks = false);

}  // namespace files
