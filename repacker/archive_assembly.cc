// The new archive: the finished directory, then every listed file in list order. It is written
// as "$Kavlen2.new" and replaces "Kavlen2.dat" only when complete, flushed to disk and in
// agreement with its own directory, so the old archive is never lost.
#include <cstdint>
#include <string>

#include "format/archive_format.h"
#include "format/bare_name.h"
#include "platform/display.h"
#include "repacker/list_file.h"
#include "repacker/repacker_state.h"
#include "screen/console.h"
#include "screen/file_utils.h"
#include "screen/toolkit.h"

namespace repacker {
namespace {

namespace dos = platform::dos;
using platform::ErrorPlace;

constexpr ErrorPlace kDatOpenTemp{0x0028, 0x0027};
constexpr ErrorPlace kDatListOpen{0x0028, 0x0032};
constexpr ErrorPlace kDatCreate{0x0028, 0x003D};
constexpr ErrorPlace kDatCloseTemp{0x0028, 0x0051};
constexpr ErrorPlace kDatOpenMember{0x0028, 0x0070};
constexpr ErrorPlace kDatTooManyFiles{0x0028, 0x0078};
constexpr ErrorPlace kDatCloseMember{0x0028, 0x0089};
constexpr ErrorPlace kDatMemberEnd{0x0028, 0x0090};
constexpr ErrorPlace kDatMismatch{0x0028, 0x0096};
constexpr ErrorPlace kDatFewerFiles{0x0028, 0x00AB};
constexpr ErrorPlace kDatListClose{0x0028, 0x00B2};
constexpr ErrorPlace kDatCommit{0x0028, 0x00B7};
constexpr ErrorPlace kDatClose{0x0028, 0x00BD};
constexpr ErrorPlace kDatReplace{0x0028, 0x00C4};
constexpr ErrorPlace kDatDeleteTemp{0x0028, 0x00E6};
constexpr ErrorPlace kCopyRead{0x0029, 0x0012};
constexpr ErrorPlace kCopyWrite{0x0029, 0x001E};

// One fixed buffer for every copy: memory does not grow with the files.
constexpr std::size_t kCopyBlock = 64 * 1024;
std::uint8_t copyBuffer[kCopyBlock];

// Copies the rest of workFile to datFile; returns the number of bytes copied. A short write
// (a full disk) stops with 101 like every other write. A break is honoured between blocks.
std::int64_t BlockCopy() {
  RepackerState& s = State();
  std::int64_t copied = 0;
  for (;;) {
    std::size_t got = 0;
    platform::Check(dos::Read(s.workFile, copyBuffer, sizeof copyBuffer, got), kCopyRead);
    if (got == 0) return copied;
    dos::WriteExactly(s.datFile, copyBuffer, got, kCopyWrite);
    copied += static_cast<std::int64_t>(got);
    platform::DisplayTick();  // a long copy still shows what was written before it
    screen::CheckBreak();
  }
}

// The offset that the new archive's directory gives entry `index`.
std::int64_t DirectoryOffset(std::uint32_t index) {
  std::uint8_t bytes[format::kCountSize];
  std::size_t got = 0;
  platform::Check(dos::ReadAt(State().datFile, static_cast<std::uint32_t>(format::EntryPosition(index)),
                              bytes, sizeof bytes, got),
                  kDatMemberEnd);
  if (got != sizeof bytes) platform::RunError(kErrorArchiveMismatch, kDatMemberEnd);
  return format::GetLe32(bytes);
}

// The old archive may not be replaced when it is marked read-only, as DOS would refuse to
// create over it.
void CheckArchiveReplaceable() {
  std::uint8_t attributes = 0;
  if (dos::GetAttributes(std::string(format::kArchiveName), attributes) == 0 &&
      (attributes & (dos::kReadOnlyAttribute | dos::kDirectoryAttribute)) != 0)
    platform::RunError(dos::kAccessDenied, kDatCreate);
}

}  // namespace

void CreateDatFile() {
  RepackerState& s = State();
  std::uint16_t filesDone = 0;
  screen::PlaceCursor(1, 9);
  screen::ConsoleWriteLine("Creating dat file...........");
  platform::Check(dos::Open(kTempName, dos::Access::kReadWrite, s.workFile), kDatOpenTemp);
  OpenList(kDatListOpen);
  CheckArchiveReplaceable();
  platform::Check(dos::Create(kNewArchiveName, s.datFile), kDatCreate);
  std::int64_t position = BlockCopy();
  platform::Check(dos::Close(s.workFile), kDatCloseTemp);
  while (!ListEnded()) {
    ReadListName();
    // A list that grew since the directory was built has no entry for this file.
    if (filesDone == s.nameCount) platform::RunError(kErrorArchiveMismatch, kDatTooManyFiles);
    platform::Check(dos::Open(s.listName, dos::Access::kReadWrite, s.workFile), kDatOpenMember);
    ++filesDone;
    position += BlockCopy();
    platform::Check(dos::Close(s.workFile), kDatCloseMember);
    // A file whose size changed since its offset was computed would shift every later member.
    if (position != DirectoryOffset(filesDone)) platform::RunError(kErrorArchiveMismatch, kDatMismatch);
    screen::WriteAt(30, 9, 15, 0, screen::IntToText(filesDone));
  }
  if (filesDone != s.nameCount) platform::RunError(kErrorArchiveMismatch, kDatFewerFiles);
  CloseList(kDatListClose);
  platform::Check(dos::Commit(s.datFile), kDatCommit);
  platform::Check(dos::Close(s.datFile), kDatClose);
  const std::string archive =
      format::CurrentDirectoryNames().Resolve(std::string(format::kArchiveName));
  platform::Check(dos::Rename(kNewArchiveName, archive), kDatReplace);
  screen::WriteAt(30, 9, 15, 0, "done ");
  screen::WriteAt(1, 11, 15, 0, "All done.... A new Kavlen2.dat was created.");
  platform::Check(dos::Delete(kTempName), kDatDeleteTemp);
}

}  // namespace repacker
