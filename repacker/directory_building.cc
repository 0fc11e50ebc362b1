// The front of the new archive, the entry count and the directory, built in "$Kavlen2.tmp" in
// two passes over the list: names first, offsets from the listed files' sizes second.
#include "repacker/directory_building.h"

#include <cstdint>

#include "dos/break_flag.h"
#include "dos/checked_sums.h"
#include "dos/file_sizes.h"
#include "format/archive_format.h"
#include "repacker/gathered_writes.h"
#include "repacker/list_file.h"
#include "repacker/progress_screen.h"
#include "repacker/repack_run.h"
#include "screen/console.h"

namespace repacker {
namespace {

using enum dos::StopAction;
using dos::ErrorPlace;

constexpr ErrorPlace kHeaderCreateTemp{0x0020, 0x0031, kCreate, kTempName};
constexpr ErrorPlace kHeaderListOpen{0x0020, 0x003C, kOpen, kListFile};
constexpr ErrorPlace kHeaderWriteCount{0x0020, 0x004B, kWrite, kTempName};
constexpr ErrorPlace kHeaderWriteEntry{0x0020, 0x0079, kWrite, kTempName};
constexpr ErrorPlace kHeaderNameCount{0x0020, 0x0082, kCount, kListFile};
constexpr ErrorPlace kHeaderWriteBlank{0x0020, 0x0097, kWrite, kTempName};
constexpr ErrorPlace kHeaderCloseTemp{0x0020, 0x00A2, kClose, kTempName};
constexpr ErrorPlace kHeaderListChanged{0x0020, 0x00A5, kChanged, kListFile};
constexpr ErrorPlace kHeaderListClose{0x0020, 0x00A9, kClose, kListFile};

constexpr ErrorPlace kAdjustTempSize{0x0021, 0x0019, kOpen, kTempName};
constexpr ErrorPlace kAdjustOpenTemp{0x0021, 0x0040, kOpen, kTempName};
constexpr ErrorPlace kAdjustListOpen{0x0021, 0x004B, kOpen, kListFile};
constexpr ErrorPlace kAdjustSeekStart{0x0021, 0x0056, kSeek, kTempName};
constexpr ErrorPlace kAdjustCount{0x0021, 0x0061, kCount, kListFile};
constexpr ErrorPlace kAdjustWriteCount{0x0021, 0x006E, kWrite, kTempName};
constexpr ErrorPlace kAdjustWriteFirst{0x0021, 0x007D, kWrite, kTempName};
constexpr ErrorPlace kAdjustOffsetSum{0x0021, 0x00A8, kCount};
constexpr ErrorPlace kAdjustSkipSum{0x0021, 0x00BC, kCount, kTempName};
constexpr ErrorPlace kAdjustSkip{0x0021, 0x00C5, kSeek, kTempName};
constexpr ErrorPlace kAdjustWriteOffset{0x0021, 0x00D4, kWrite, kTempName};
constexpr ErrorPlace kAdjustCloseTemp{0x0021, 0x00E3, kClose, kTempName};
constexpr ErrorPlace kAdjustListClose{0x0021, 0x00EA, kClose, kListFile};

constexpr ErrorPlace kAdjustReadBack{0x0021, 0x00C9, kRead, kTempName};
constexpr ErrorPlace kAdjustListChanged{0x0021, 0x0098, kChanged, kListFile};
constexpr ErrorPlace kAdjustListShorter{0x0021, 0x00DC, kChanged, kListFile};

}  // namespace

void CreateHeader(RepackRun& run) {
  StepBegun(Step::kHeader);
  run.nameCount = 0;
  SayOtherSpellings(run.out.Words(), run.directory, kTempName);
  dos::Check(dos::CreateWorkFile(run.directory, kTempName, run.workFile), kHeaderCreateTemp);
  dos::FileStamp made;
  dos::Check(dos::Stamp(run.workFile, made), kHeaderCreateTemp);
  run.temp = made;
  GatheredWrites block(run.workFile, GatheredWrites::Limits{});
  OpenList(run, kHeaderListOpen);
  const std::uint8_t placeholder[format::kCountSize] = {};  // the count's
  block.Append(placeholder, sizeof placeholder, kHeaderWriteCount);
  ListDigest names;
  while (!ListEnded(run)) {
    ReadListName(run);
    names.Add(run.listName);
    // Offset and terminator 0; the name zero-padded, so nothing of a longer name before stays.
    const format::EntryBytes bytes = format::EncodeEntry(format::MakeEntry(0, run.listName));
    block.Append(bytes.data(), bytes.size(), kHeaderWriteEntry);
    // The count is 16 bits wide: the 65,536th name stops here instead of wrapping it to 0.
    if (run.nameCount == UINT16_MAX) dos::RunError(dos::kErrorOverflow, kHeaderNameCount);
    ++run.nameCount;
    screen::CheckBreak();
  }
  const format::EntryBytes blank = format::EncodeEntry(format::MakeEntry(0, ""));
  block.Append(blank.data(), blank.size(), kHeaderWriteBlank);
  block.Flush();
  // The names of the directory must be those the checks found: a list saved since could name
  // files that are missing, or not in this directory at all.
  if (names.value() != run.checkedNames) dos::RunError(kErrorArchiveMismatch, kHeaderListChanged);
  dos::Check(dos::Close(run.workFile), kHeaderCloseTemp);
  CloseList(run, kHeaderListClose);
  StepDone(Step::kHeader, HeaderAnswer(run.nameCount));
}

void AdjustHeader(RepackRun& run) {
  StepPlaced(Step::kAdjust);
  // The directory's own size: where the first member will start.
  std::int32_t offset = dos::FileSizeOf(run.directory, kTempName);
  if (offset == -1) dos::RunError(dos::kFileNotFound, kAdjustTempSize);
  StepBegun(Step::kAdjust);
  dos::Check(dos::Open(run.directory, kTempName, dos::Access::kReadWrite, run.workFile),
             kAdjustOpenTemp);
  // The offsets are patched into blocks of entries read back from the file, each block written
  // with one call.
  GatheredWrites block(run.workFile, kAdjustReadBack, kAdjustSkip);
  OpenList(run, kAdjustListOpen);
  std::int64_t position = 0;
  dos::Check(dos::Seek(run.workFile, 0, dos::Origin::kStart, position), kAdjustSeekStart);
  if (run.nameCount == UINT16_MAX) dos::RunError(dos::kErrorOverflow, kAdjustCount);
  std::uint8_t bytes[format::kCountSize];
  format::PutLe32(bytes, static_cast<std::uint16_t>(run.nameCount + 1));
  block.Patch(0, bytes, sizeof bytes, kAdjustWriteCount);
  format::PutLe32(bytes, static_cast<std::uint32_t>(offset));
  block.Patch(format::kCountSize, bytes, sizeof bytes, kAdjustWriteFirst);
  position = 2 * format::kCountSize;  // behind the count and entry 0's offset
  std::uint32_t entries = 0;          // entries whose name the list has given again
  while (!ListEnded(run)) {
    ReadListName(run);
    // Each name must be the one its entry holds before its file is even looked at: the size of
    // another file would give an archive that does not agree with its directory.
    const format::DirectoryEntry entry = format::MakeEntry(0, run.listName);
    if (entries == run.nameCount || entries >= run.seenCount ||
        !block.Holds(static_cast<std::uint32_t>(position), entry.name.data(), entry.name.size()))
      dos::RunError(kErrorArchiveMismatch, kAdjustListChanged);
    // Each file's size as the check saw it: the copy stops where the file is no longer the one
    // seen there, so a size taken once is the one every pass would have seen.
    const std::int32_t size = static_cast<std::int32_t>(run.seenSizes[entries]);
    ++entries;
    offset = dos::Add32(offset, size, kAdjustOffsetSum);
    // Behind the offset just written lie that entry's name and terminator: 13 bytes to the next.
    position = dos::Add32(position, 13, kAdjustSkipSum);
    format::PutLe32(bytes, static_cast<std::uint32_t>(offset));
    block.Patch(static_cast<std::uint32_t>(position), bytes, sizeof bytes, kAdjustWriteOffset);
    position += format::kCountSize;
    screen::CheckBreak();
  }
  run.archiveSize = offset;
  // The copy takes each member's size from the directory.
  run.seenSizes.reset();
  block.Flush();
  if (entries != run.nameCount) dos::RunError(kErrorArchiveMismatch, kAdjustListShorter);
  dos::Check(dos::Close(run.workFile), kAdjustCloseTemp);
  CloseList(run, kAdjustListClose);
  StepDone(Step::kAdjust, kDoneAnswer);
}

}  // namespace repacker
