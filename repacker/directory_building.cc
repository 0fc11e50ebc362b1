// The front of the new archive, the entry count and the directory, built in "$Kavlen2.tmp" in
// two passes over the list: names first, offsets from the listed files' sizes second.
#include <cstdint>

#include "format/archive_format.h"
#include "repacker/list_file.h"
#include "repacker/repacker_state.h"
#include "screen/console.h"
#include "screen/file_utils.h"
#include "screen/toolkit.h"

namespace repacker {
namespace {

namespace dos = platform::dos;
using platform::ErrorPlace;

constexpr ErrorPlace kHeaderCreateTemp{0x0020, 0x0031};
constexpr ErrorPlace kHeaderListOpen{0x0020, 0x003C};
constexpr ErrorPlace kHeaderWriteCount{0x0020, 0x004B};
constexpr ErrorPlace kHeaderWriteEntry{0x0020, 0x0079};
constexpr ErrorPlace kHeaderNameCount{0x0020, 0x0082};
constexpr ErrorPlace kHeaderWriteBlank{0x0020, 0x0097};
constexpr ErrorPlace kHeaderCloseTemp{0x0020, 0x00A2};
constexpr ErrorPlace kHeaderListClose{0x0020, 0x00A9};

constexpr ErrorPlace kAdjustTempSize{0x0021, 0x0019};
constexpr ErrorPlace kAdjustOpenTemp{0x0021, 0x0040};
constexpr ErrorPlace kAdjustListOpen{0x0021, 0x004B};
constexpr ErrorPlace kAdjustSeekStart{0x0021, 0x0056};
constexpr ErrorPlace kAdjustCount{0x0021, 0x0061};
constexpr ErrorPlace kAdjustWriteCount{0x0021, 0x006E};
constexpr ErrorPlace kAdjustWriteFirst{0x0021, 0x007D};
constexpr ErrorPlace kAdjustMemberSize{0x0021, 0x00A0};
constexpr ErrorPlace kAdjustOffsetSum{0x0021, 0x00A8};
constexpr ErrorPlace kAdjustSkipSum{0x0021, 0x00BC};
constexpr ErrorPlace kAdjustSkip{0x0021, 0x00C5};
constexpr ErrorPlace kAdjustWriteOffset{0x0021, 0x00D4};
constexpr ErrorPlace kAdjustCloseTemp{0x0021, 0x00E3};
constexpr ErrorPlace kAdjustListClose{0x0021, 0x00EA};

void WriteLe32(dos::Handle file, std::uint32_t value, ErrorPlace place) {
  std::uint8_t bytes[format::kCountSize];
  format::PutLe32(bytes, value);
  dos::WriteExactly(file, bytes, sizeof bytes, place);
}

}  // namespace

void CreateHeader() {
  RepackerState& s = State();
  screen::PlaceCursor(1, 7);
  screen::ConsoleWriteLine("Creating header.............");
  s.nameCount = 0;
  platform::Check(dos::Create(kTempName, s.workFile), kHeaderCreateTemp);
  OpenList(kHeaderListOpen);
  WriteLe32(s.workFile, 0, kHeaderWriteCount);  // the count's placeholder
  while (!ListEnded()) {
    ReadListName();
    // Offset and terminator 0; the name zero-padded, so nothing of a longer name before stays.
    const format::EntryBytes bytes = format::EncodeEntry(format::MakeEntry(0, s.listName));
    dos::WriteExactly(s.workFile, bytes.data(), bytes.size(), kHeaderWriteEntry);
    // The count is 16 bits wide: the 65,536th name stops here instead of wrapping it to 0.
    if (s.nameCount == UINT16_MAX) platform::RunError(platform::kErrorOverflow, kHeaderNameCount);
    ++s.nameCount;
  }
  const format::EntryBytes blank = format::EncodeEntry(format::MakeEntry(0, ""));
  dos::WriteExactly(s.workFile, blank.data(), blank.size(), kHeaderWriteBlank);
  platform::Check(dos::Close(s.workFile), kHeaderCloseTemp);
  CloseList(kHeaderListClose);
  screen::WriteAt(30, 7, 15, 0,
                  "done (" + screen::IntToText(s.nameCount) + " SHP + 1 blank entry)");
}

void AdjustHeader() {
  RepackerState& s = State();
  screen::PlaceCursor(1, 8);
  // The directory's own size: where the first member will start.
  std::int32_t offset = screen::FileSizeOf(kTempName);
  if (offset == -1) platform::RunError(dos::kFileNotFound, kAdjustTempSize);
  screen::ConsoleWriteLine("Adjusting header............");
  platform::Check(dos::Open(kTempName, dos::Access::kReadWrite, s.workFile), kAdjustOpenTemp);
  OpenList(kAdjustListOpen);
  std::int64_t position = 0;
  platform::Check(dos::Seek(s.workFile, 0, dos::Origin::kStart, position), kAdjustSeekStart);
  if (s.nameCount == UINT16_MAX) platform::RunError(platform::kErrorOverflow, kAdjustCount);
  WriteLe32(s.workFile, static_cast<std::uint16_t>(s.nameCount + 1), kAdjustWriteCount);
  WriteLe32(s.workFile, static_cast<std::uint32_t>(offset), kAdjustWriteFirst);
  position = 2 * format::kCountSize;  // behind the count and entry 0's offset
  while (!ListEnded()) {
    ReadListName();
    // The checks found every file; one that has gone since must not add -1 to the offsets.
    const std::int32_t size = screen::FileSizeOf(s.listName);
    if (size == -1) platform::RunError(dos::kFileNotFound, kAdjustMemberSize);
    offset = platform::Add32(offset, size, kAdjustOffsetSum);
    // Behind the offset just written lie that entry's name and terminator: 13 bytes to the next.
    const std::int32_t next = platform::Add32(position, 13, kAdjustSkipSum);
    platform::Check(dos::Seek(s.workFile, next, dos::Origin::kStart, position), kAdjustSkip);
    WriteLe32(s.workFile, static_cast<std::uint32_t>(offset), kAdjustWriteOffset);
    position += format::kCountSize;
  }
  platform::Check(dos::Close(s.workFile), kAdjustCloseTemp);
  CloseList(kAdjustListClose);
  screen::WriteAt(30, 8, 15, 0, "done");
}

}  // namespace repacker
