// The front of the new archive, built in "$Kavlen2.tmp" in two passes over the list.
#pragma once

#include "repacker/repack_run.h"

namespace repacker {

// The names pass: the entry count's place, an entry for each listed name, the blank entry.
void CreateHeader(RepackRun& run);
// The offsets pass: the count, and each entry's offset from the listed files' sizes.
void AdjustHeader(RepackRun& run);

}  // namespace repacker
