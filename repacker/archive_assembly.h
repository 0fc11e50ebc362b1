// The new archive: the finished directory, then every listed file in list order, put in place of
// "Kavlen2.dat" only when complete.
#pragma once

#include "repacker/repack_run.h"

namespace repacker {

void CreateDatFile(RepackRun& run);

}  // namespace repacker
