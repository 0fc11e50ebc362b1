// Writing the list: under a work name longer than any member's name, put in place only when
// every member is written. The old list goes when the new one is begun: a run that stops leaves
// no list behind, so the repacker cannot build a short archive from half of one.
#pragma once

#include <string>
#include <string_view>

#include "files/directory.h"
#include "host/files.h"
#include "unpacker/member_writing.h"
#include "unpacker/messages.h"

namespace unpacker {

class ListWriter {
 public:
  // Its failures are said after what `out` holds; the list is written in `directory`.
  ListWriter(Output& out, files::Directory& directory) : out_(out), directory_(directory) {}

  // Begins the new list and removes the old one; `runFiles.list` receives the new list's
  // identity. A list that cannot be begun ends the run, the old one left as it was.
  void Begin(RunFiles& runFiles);

  // One line of the list; the name must be one the list can hold (format::NameClass::kListBreak it
  // must not break).
  void Put(std::string_view name);

  // A member was refused for what stands under its name, or for the name itself being the
  // archive's or the list's (`outcome`, kFileInTheWay or kRunFileName): the list would name a
  // file whose bytes are not the member's, so Finish removes it instead and says why.
  void Withhold(MemberOutcome outcome);

  // Puts the list in place, or where it is withheld removes it; a failure ends the run. A
  // failure once the list is in place, over members that are all whole, is said as such.
  void Finish();

  // After a run that stopped half-way: the work file goes, so that no half list is left.
  void Abandon();

 private:
  void WriteOut();

  // Written in blocks as a buffered stream writes them; a failed write is kept and reported
  // when the list is finished.
  static constexpr std::size_t kBlock = 4096;
  Output& out_;
  files::Directory& directory_;
  host::FileHandle file_ = host::kNoFile;
  std::string pending_;
  host::SystemError error_ = 0;
  std::string spelling_;   // the list's own name, where the work file goes at the end
  bool inTheWay_ = false;  // Withhold: files under members' names
  bool runFile_ = false;   // Withhold: members named as the archive or the list
};

}  // namespace unpacker
