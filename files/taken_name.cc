#include "files/taken_name.h"

#include "files/name_index.h"
#include "format/cp437.h"

namespace files {
namespace {

std::string Folded(const std::string& spelling) { return format::FoldTextCase(spelling); }

}  // namespace

Taken WhatTakes(const std::string& spelling) {
  Taken taken;
  host::FileStatus asked;
  const bool handed = host::StatusOfName(spelling, false, asked) == 0;
  const std::string folded = Folded(spelling);
  const auto same = [&](const host::FileStatus& status) {
    return status.device == asked.device && status.number == asked.number;
  };
  // The entries equal but for letter case first: they cost no look-up each. A directory that
  // cannot be listed names nothing here: the words then name the asked name alone.
  host::IgnoreError(host::ListDirectory(".", [&](const std::string& entry) {
    if (entry == spelling || Folded(entry) != folded) return true;
    if (host::StatusOfName(entry, false, taken.status) != 0 || (handed && !same(taken.status)))
      return true;
    taken.found = true;
    taken.spelling = entry;
    return false;
  }));
  if (taken.found || !handed) return taken;
  // An alias of another kind (a short name, a last dot dropped): by identity.
  host::IgnoreError(host::ListDirectory(".", [&](const std::string& entry) {
    if (entry == spelling || !IsBare(entry) ||
        host::StatusOfName(entry, false, taken.status) != 0 || !same(taken.status))
      return true;
    taken.found = true;
    taken.spelling = entry;
    return false;
  }));
  return taken;
}

}  // namespace files
