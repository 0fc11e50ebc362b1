// One run of the repacker: what its steps share, made by RunRepacker and handed to each step.
// Nothing of a run outlives it; each step is declared in its own header. Process-wide stay only
// what a signal handler reaches: the break flag (dos/break_flag.h) and the display's restore of
// the terminal (pc/display.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "dos/file_services.h"
#include "files/directory.h"
#include "format/archive_format.h"
#include "format/list_reader.h"
#include "format/name_rules.h"
#include "host/volumes.h"
#include "repacker/output.h"

namespace repacker {

// The most listed files whose sizes and stamps the check keeps: the names pass stops at one more.
inline constexpr std::size_t kMostSeen = UINT16_MAX;

// What the copy compares of a listed file with what the check saw of it, in 4 bytes (FNV-1a):
// its identity, size and last change of its bytes, and the last change of its status, which a
// removal, a rename, a new link or a mode change makes while the copy reads the file by its
// handle. Not that time for a file that has other names: the run's own names pass changes it,
// where it replaces such a link under the work file's name. The lowest bit tells which.
inline std::uint32_t StampDigest(const dos::FileStamp& stamp, bool withStatus) {
  std::uint32_t hash = 2166136261u;
  for (const std::uint64_t field :
       {stamp.device, stamp.number, static_cast<std::uint64_t>(stamp.size),
        static_cast<std::uint64_t>(stamp.modified),
        withStatus ? static_cast<std::uint64_t>(stamp.changed) : 0})
    for (int shift = 0; shift < 64; shift += 8)
      hash = (hash ^ static_cast<std::uint8_t>(field >> shift)) * 16777619u;
  return withStatus ? hash & ~1u : hash | 1u;
}
// The check's digest of a file.
inline std::uint32_t StampDigest(const dos::FileStamp& stamp) {
  return StampDigest(stamp, stamp.links == 1);
}
// Whether the file as it is now is the one the check saw, by the check's digest of it.
inline bool MatchesSeen(const dos::FileStamp& now, std::uint32_t seen) {
  return StampDigest(now, (seen & 1u) == 0) == seen;
}

struct RepackRun {
  RepackRun() = default;
  RepackRun(const RepackRun&) = delete;
  RepackRun& operator=(const RepackRun&) = delete;
  ~RepackRun() { CloseFiles(); }

  // After a stop: closes what the stopped step left open and removes the new archive's work
  // file, if this run made it and did not put it in place. Whole or not, it is no archive the
  // user asked for, and a later run must not take it for the leftover of a replace that was cut
  // off. The directory's work file is left for the next run, except on a full disk
  // (`diskFull`), where it only takes room the user must make: then it goes too, while it is
  // still the one this run made.
  void EndStopped(bool diskFull = false);

  // Closes whatever a stopped step left open.
  void CloseFiles() {
    listReader.reset();
    for (dos::Handle* h : {&listFile, &workFile, &datFile})
      if (*h != dos::kNoHandle) dos::Close(*h);
  }

  // The current directory, through which every step reaches its names; made with the run.
  files::Directory directory;
  dos::Handle listFile = dos::kNoHandle;
  std::optional<format::ListReader> listReader;  // reads listFile by the list rule
  std::string listName;                          // the name last read, at most 12 characters
  dos::Handle workFile = dos::kNoHandle;         // the temporary file, then each member
  dos::Handle datFile = dos::kNoHandle;          // the new archive
  // The temporary file as CreateHeader created it: what a stop on a full disk removes.
  std::optional<dos::FileStamp> temp;
  bool tempRemoved = false;  // a stop on a full disk removed it
  // The new archive's work file as it was created, from then until it is renamed into place: the
  // file a stop removes, so that no later run puts in place what the stop said was not made.
  std::optional<dos::FileStamp> newArchive;
  bool newArchiveLeft = false;  // a stop could not remove it
  bool recoveryFailed = false;  // an archive a cut-off replace left could not go back in place
  bool oldMovedAside = false;   // the replace moves the old archive to its backup name first (FAT)
  std::uint16_t nameCount = 0;  // names CreateHeader read
  std::int64_t archiveSize = -1;   // the new archive's, once AdjustHeader has summed it
  std::uint64_t checkedNames = 0;  // CheckListIntegrity's ListDigest of the names it checked
  // By list position, what CheckListIntegrity saw of each of its first kMostSeen files: the
  // sizes, from which AdjustHeader builds the offsets (and then frees them), and the stamps'
  // digests (StampDigest), which the copy compares. 4 bytes a name each, made for the most names
  // at once: only the pages the list's names fill cost memory (256 KiB for 65,534 names).
  std::unique_ptr<std::uint32_t[]> seenSizes;
  std::unique_ptr<std::uint32_t[]> seenStamps;
  std::uint32_t seenCount = 0;
  Output out;  // the screen's end, then the plain words
};

// The directory is built in the work file the name rules know.
inline constexpr const char* kTempName = format::kWorkName;
// The list and the archive as a stop names them.
inline constexpr const char* kListFile = format::kListName.data();
inline constexpr const char* kArchiveFile = format::kArchiveName.data();
// The new archive is written under this name and put in place of the old one only when complete.
inline constexpr const char* kNewArchiveName = format::kNewArchiveName.data();

inline void RepackRun::EndStopped(bool diskFull) {
  CloseFiles();
  host::RemoveAtFatalSignal("", 0, 0);
  if (newArchive)
    newArchiveLeft = dos::RemoveOwnWorkFile(directory, kNewArchiveName, *newArchive) != 0;
  if (diskFull && temp && dos::WorkFileThere(kTempName))
    tempRemoved = dos::RemoveOwnWorkFile(directory, kTempName, *temp) == 0;
}

// Exit code of a stop whose archive would not agree with its directory or with its files (a
// listed file changed, or the list changed, during the run).
inline constexpr std::uint16_t kErrorArchiveMismatch = 100;

}  // namespace repacker
