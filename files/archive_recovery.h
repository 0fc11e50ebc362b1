// The archive put back after a run cut off while it replaced "Kavlen2.dat", from what such a cut
// can leave and nothing else: a complete work file (format/complete_archive.h) becomes the
// archive only where it is missing or, where a rename over a file is not one step (FAT), empty
// or damaged (format/archive_damage.h). An archive the unpacker reads is never touched. Both
// programs run it before they remove any leftover, which may be the only complete archive.
#pragma once

#include <string>
#include <vector>

#include "files/directory.h"
#include "host/files.h"

namespace files {

// Whether the regular file under `name` (by the case rule) is a complete archive as the repacker
// writes one, and one the unpacker reads.
bool IsCompleteArchive(Directory& directory, const std::string& name);

struct Recovery {
  enum class Outcome {
    kNothing,     // nothing of a cut-off replace is there, or nothing of it may be touched
    kPutInPlace,  // `from` is now "Kavlen2.dat"
    kFailed,      // `from` is complete but could not be put in place (`error`); it stays
    kBackupLeft,  // the backup beside a readable archive that is not the repacker's, or beside
                  // any where a rename over a file is one step: kept
  };
  // What stood under "Kavlen2.dat", for kPutInPlace and kFailed.
  enum class Archive { kMissing, kEmpty, kDamaged };
  Outcome outcome = Outcome::kNothing;
  Archive archive = Archive::kMissing;
  bool archiveKept = false;    // the empty or damaged archive is under kDamagedArchiveName now
  bool keepNameTaken = false;  // kFailed: a file under kDamagedArchiveName is in the way
  // A backup beside the repacker's own archive, where no replace in steps made it (a rename
  // over a file is one step there): kept, for kBackupLeft and beside kPutInPlace.
  bool backupNotOurs = false;
  std::string from;
  host::SystemError error = 0;
};

// Looks, and puts the complete work file in place: the new archive first, else the backup, the
// file flushed before its rename and after it, each step with the directory. Where "Kavlen2.dat"
// is then complete as the repacker writes one, the backup left beside it goes, and so does the
// repacker's header work file under its exact name: the last steps of the cut-off run. An archive
// that is not a regular file, is marked read-only or cannot be read is the user's: nothing is
// touched.
Recovery RecoverArchive(Directory& directory);

// What was done, as lines for standard error (each without the program's name, which goes in
// front); none for kNothing.
std::vector<std::string> RecoveryLines(const Recovery& recovery);

}  // namespace files
