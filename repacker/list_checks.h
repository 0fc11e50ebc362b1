// The repacker's first steps, before anything is written: the list must be there, and every file
// it names.
#pragma once

#include "repacker/repack_run.h"

namespace repacker {

// Ends the run with 1 when there is no "filelst.txt".
void CheckListPresent(RepackRun& run);
// Names every listed file that is not there or cannot be used, and ends the run with 1 when
// there is any.
void CheckListIntegrity(RepackRun& run);

}  // namespace repacker
