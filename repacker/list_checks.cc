// Before anything is written: the list must be there, and every file it names.
#include <cstdint>

#include "format/archive_format.h"
#include "format/name_rules.h"
#include "repacker/driver.h"
#include "repacker/file_look_ahead.h"
#include "repacker/list_file.h"
#include "repacker/progress_screen.h"
#include "repacker/repacker_state.h"
#include "screen/console.h"
#include "screen/file_utils.h"

namespace repacker {
namespace {

using enum dos::StopAction;

constexpr dos::ErrorPlace kIntegrityListOpen{0x0010, 0x0058, kOpen, kListFile};
constexpr dos::ErrorPlace kIntegrityListClose{0x0010, 0x00E1, kClose, kListFile};

}  // namespace

void CheckListPresent() {
  if (screen::FileExists(std::string(format::kListName))) return;
  ListAbsent();
  dos::EndProgram(kExitListIncomplete, {dos::StopAction::kMissing, kListFile});
}

void CheckListIntegrity() {
  // Wider than the 16 bits of the names it counts, so that 65,536 missing files never read as 0.
  std::uint32_t missing = 0;
  StepBegun(Step::kCheck);
  OpenList(kIntegrityListOpen);
  FileLookAhead ahead(State().listFile, FileLookAhead::Work::kSize);
  while (!ListEnded()) {
    ReadListName();
    // A listed file under the temporary file's name would be overwritten by the directory and
    // deleted at the end: it cannot be used, like a read-only one. The look-ahead is asked for
    // it all the same, to keep in step with the list.
    const bool tempName = format::Breaks(State().listName, format::NameClass::kWorkName);
    if (tempName) ahead.Next(State().listName);
    if (tempName || screen::SizeOrStop(SizeOfListed(ahead, State().listName), State().listName) == -1) {
      ++missing;
      FileMissing(State().listName);
    }
    screen::CheckBreak();
  }
  ahead.Stop();
  CloseList(kIntegrityListClose);
  if (missing > 0) {
    MissingFiles(missing);
    dos::EndProgram(kExitListIncomplete, {dos::StopAction::kMissing, {}});
  }
  StepDone(Step::kCheck, kCheckedAnswer);
}

}  // namespace repacker
