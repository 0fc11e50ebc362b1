// One run of the repacker: what its steps share, made by RunRepacker and handed to each step.
// Nothing of a run outlives it; each step is declared in its own header. Process-wide stay only
// what a signal handler reaches: the break flag (dos/break_flag.h) and the display's restore of
// the terminal (pc/display.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "format/archive_format.h"
#include "format/list_reader.h"
#include "format/name_rules.h"
#include "dos/file_services.h"
#include "repacker/plain_words.h"

namespace repacker {

struct RepackRun {
  RepackRun() = default;
  RepackRun(const RepackRun&) = delete;
  RepackRun& operator=(const RepackRun&) = delete;
  ~RepackRun() { CloseFiles(); }

  // Closes whatever a stopped step left open; nothing else is cleaned up.
  void CloseFiles() {
    listReader.reset();
    for (dos::Handle* h : {&listFile, &workFile, &datFile})
      if (*h != dos::kNoHandle) dos::Close(*h);
  }

  dos::Handle listFile = dos::kNoHandle;
  std::optional<format::ListReader> listReader;  // reads listFile by the list rule
  std::string listName;                          // the name last read, at most 12 characters
  dos::Handle workFile = dos::kNoHandle;  // the temporary file, then each member
  dos::Handle datFile = dos::kNoHandle;   // the new archive
  std::uint16_t nameCount = 0;                                // names CreateHeader read
  std::int64_t archiveSize = -1;  // the new archive's, once AdjustHeader has summed it
  std::uint64_t checkedNames = 0;  // CheckListIntegrity's ListDigest of the names it checked
  PlainWords words;                // said on standard error once the screen is out
};

// The directory is built in the work file the name rules know.
inline constexpr const char* kTempName = format::kWorkName;
// The list and the archive as a stop names them.
inline constexpr const char* kListFile = format::kListName.data();
inline constexpr const char* kArchiveFile = format::kArchiveName.data();
// The new archive is written under this name and put in place of the old one only when complete.
inline constexpr const char* kNewArchiveName = format::kNewArchiveName.data();

// Exit code of a stop whose archive would not agree with its directory or with its files (a
// listed file changed, or the list changed, during the run).
inline constexpr std::uint16_t kErrorArchiveMismatch = 100;

}  // namespace repacker
