// The list "filelst.txt" as the repacker's steps read it: opened afresh for each pass, read
// from its start by the list rule, closed at the pass's end. Every failure stops the program.
#pragma once

#include <cstdint>
#include <string>

#include "dos/error_stop.h"
#include "repacker/repack_run.h"

namespace repacker {

void OpenList(RepackRun& run, dos::ErrorPlace place);
bool ListEnded(RepackRun& run);
// Reads the next name into the run's listName. A name ends at its first zero byte, as DOS
// takes a name: the rest of its characters are neither looked for nor stored.
void ReadListName(RepackRun& run);

// The names of one pass in a number of 64 bits, so that a later pass can tell whether it read
// the same names in the same order without holding them.
class ListDigest {
 public:
  void Add(const std::string& name);
  std::uint64_t value() const { return value_; }

 private:
  std::uint64_t value_ = 14695981039346656037u;  // FNV-1a
};
void CloseList(RepackRun& run, dos::ErrorPlace place);

}  // namespace repacker
