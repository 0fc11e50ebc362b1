// The archive put back in place after a run that was cut off while it replaced "Kavlen2.dat":
// where the archive is missing or not complete (format/complete_archive.h) and the new archive's
// work file, or else the old archive's backup, is complete, that one becomes "Kavlen2.dat". Both
// programs run it before they remove any leftover, so that a leftover that is the only complete
// archive is never removed.
#pragma once

#include <string>

#include "host/files.h"

namespace files {

// Whether the regular file under `name` (by the case rule) is a complete archive.
bool IsCompleteArchive(const std::string& name);

struct Recovery {
  enum class Outcome {
    kNothing,     // the archive is complete, or no work file is
    kPutInPlace,  // `from` is now "Kavlen2.dat"
    kFailed,      // `from` is complete but could not be put in place (`error`); it stays
  };
  Outcome outcome = Outcome::kNothing;
  bool archiveWasThere = false;  // an incomplete "Kavlen2.dat" stood there (and went)
  std::string from;
  host::SystemError error = 0;
};

// Looks, and puts the complete work file in place: the new archive first, else the backup,
// each step flushed. Where "Kavlen2.dat" is complete (after this or before), a backup left beside
// it goes. An archive that is not a regular file or is marked read-only is the user's: nothing is
// touched.
Recovery RecoverArchive();

// What was done, for a line on standard error (without the program's name); empty for kNothing.
std::string RecoveryText(const Recovery& recovery);

}  // namespace files
