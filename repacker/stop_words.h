// The plain lines for the way a run stopped, beside its screen, its "Runtime error" line and its
// exit code: what went wrong, by its cause; what was kept of the archive and the work files that
// are there; what to do. Each line fits 80 columns with the program's name in front.
#pragma once

#include <string>

#include "dos/error_stop.h"
#include "repacker/repack_run.h"

namespace repacker {

// The lines apart by "\n", without the program's name in front; empty for the stops that say
// theirs as they come (the missing list and missing files, a failed recovery). The sizes it
// names are the run's.
std::string StopText(const dos::ProgramExit& stop, RepackRun& run);

}  // namespace repacker
