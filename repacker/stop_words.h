// The plain line for the way a run stopped, beside its screen, its "Runtime error" line and its
// exit code: what went wrong, by its cause; what was kept; what to do.
#pragma once

#include <string>

#include "dos/error_stop.h"
#include "repacker/repack_run.h"

namespace repacker {

// The line without the program's name in front; empty for the stops that say theirs as they
// come (the missing list and missing files). The sizes it names are the run's.
std::string StopText(const dos::ProgramExit& stop, const RepackRun& run);

}  // namespace repacker
