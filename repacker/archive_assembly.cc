// The new archive: the finished directory, then every listed file in list order. It is written
// under a work name that no list name can be and replaces "Kavlen2.dat" only when complete,
// flushed to disk and in agreement with its own directory, so the old archive is never lost.
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "dos/break_flag.h"
#include "format/archive_format.h"
#include "files/bare_name.h"
#include "repacker/file_look_ahead.h"
#include "repacker/gathered_writes.h"
#include "repacker/list_file.h"
#include "repacker/repacker_state.h"
#include "screen/console.h"
#include "screen/file_utils.h"
#include "screen/toolkit.h"

namespace repacker {
namespace {

using enum dos::StopAction;

using dos::ErrorPlace;

constexpr ErrorPlace kDatOpenTemp{0x0028, 0x0027, kOpen, kTempName};
constexpr ErrorPlace kDatListOpen{0x0028, 0x0032, kOpen, kListFile};
constexpr ErrorPlace kDatRemoveLeftover{0x0028, 0x0038, kDelete, kNewArchiveName};
constexpr ErrorPlace kDatCreate{0x0028, 0x003D, kCreate, kNewArchiveName};
constexpr ErrorPlace kDatCloseTemp{0x0028, 0x0051, kClose, kTempName};
constexpr ErrorPlace kDatOpenMember{0x0028, 0x0070, kOpen};
constexpr ErrorPlace kDatTooManyFiles{0x0028, 0x0078, kChanged, kListFile};
constexpr ErrorPlace kDatCloseMember{0x0028, 0x0089, kClose};
constexpr ErrorPlace kDatMemberEnd{0x0028, 0x0090, kRead, kNewArchiveName};
constexpr ErrorPlace kDatMismatch{0x0028, 0x0096, kChanged};
constexpr ErrorPlace kDatFewerFiles{0x0028, 0x00AB, kChanged, kListFile};
constexpr ErrorPlace kDatListClose{0x0028, 0x00B2, kClose, kListFile};
constexpr ErrorPlace kDatCommit{0x0028, 0x00B7, kFlush, kNewArchiveName};
constexpr ErrorPlace kDatReplace{0x0028, 0x00C4, kReplace, kArchiveFile};
constexpr ErrorPlace kDatCommitMoved{0x0028, 0x00C8, kFlush, kArchiveFile};
constexpr ErrorPlace kDatCommitName{0x0028, 0x00CB, kFlush, kArchiveFile};
constexpr ErrorPlace kDatClose{0x0028, 0x00D1, kClose, kArchiveFile};
constexpr ErrorPlace kDatDeleteTemp{0x0028, 0x00E6, kDelete, kTempName};
constexpr ErrorPlace kCopyBlock{0x0029, 0x001E, kWrite, kNewArchiveName};

// Copies exactly `count` bytes from workFile (the file `from`) to datFile. A short write (a full disk) stops with
// 101 like every other write; a file that ends early would not agree with the directory. A
// break is looked after between blocks.
void CopyExactly(std::uint64_t count, std::string_view from) {
  RepackerState& s = State();
  std::uint64_t copied = 0;
  dos::Check(dos::Copy(s.workFile, s.datFile, count, copied, [] { screen::CheckBreak(); }),
                  kCopyBlock);
  if (copied != count) dos::RunError(kErrorArchiveMismatch, kDatMismatch, from);
}

// The new archive's own directory, read back in blocks as the members are copied behind it.
class DirectoryReader {
 public:
  std::int64_t Offset(std::uint32_t index) {
    if (index < first_ || index >= first_ + count_) Fill(index);
    return format::GetLe32(&buffer_[(index - first_) * format::kEntrySize]);
  }

 private:
  void Fill(std::uint32_t index) {
    std::size_t got = 0;
    const std::uint16_t error =
        dos::ReadAt(State().datFile, static_cast<std::uint32_t>(format::EntryPosition(index)),
                    buffer_, sizeof buffer_, got);
    first_ = index;
    count_ = static_cast<std::uint32_t>(got / format::kEntrySize);
    dos::Check(error, kDatMemberEnd);
    if (count_ == 0) dos::RunError(kErrorArchiveMismatch, kDatMemberEnd);
  }

  std::uint8_t buffer_[240 * format::kEntrySize];
  std::uint32_t first_ = 0;
  std::uint32_t count_ = 0;
};

// The bytes of small members are gathered and written to the new archive with one call for
// about 256 KiB; the counter shows the members whose bytes are all written, so a full disk stops
// with it where a copy member by member would have.
constexpr GatheredWrites::Limits kMemberLimits{GatheredWrites::kNoLimit, 256u << 10, 4096};

void ShowFiles(std::uint16_t& shown, std::uint16_t files) {
  shown = files;
  screen::WriteAt(30, 9, 15, 0, screen::IntToText(files));
}

// The old archive may not be replaced when it is marked read-only, as DOS would refuse to
// create over it.
void CheckArchiveReplaceable() {
  std::uint8_t attributes = 0;
  if (dos::GetAttributes(std::string(format::kArchiveName), attributes) == 0 &&
      (attributes & (dos::kReadOnlyAttribute | dos::kDirectoryAttribute)) != 0)
    dos::RunError(dos::kAccessDenied, kDatCreate);
}

}  // namespace

void CreateDatFile() {
  RepackerState& s = State();
  std::uint16_t filesDone = 0;
  std::uint16_t filesShown = 0;  // members whose bytes are all written
  screen::PlaceCursor(1, 9);
  screen::ConsoleWriteLine("Creating dat file...........");
  std::int64_t size = 0;
  dos::Check(dos::Open(kTempName, dos::Access::kReadWritable, s.workFile, &size), kDatOpenTemp);
  OpenList(kDatListOpen);
  CheckArchiveReplaceable();
  // What a run that was stopped during its copy left, in whatever spelling.
  dos::Check(dos::RemoveEverySpelling(kNewArchiveName), kDatRemoveLeftover);
  dos::Check(dos::Create(kNewArchiveName, s.datFile), kDatCreate);
  CopyExactly(static_cast<std::uint64_t>(size), kTempName);
  std::int64_t position = size;
  dos::Check(dos::Close(s.workFile), kDatCloseTemp);
  DirectoryReader directory;
  GatheredWrites gathered(s.datFile, kMemberLimits);
  gathered.OnStored([&filesShown](std::size_t members) {
    ShowFiles(filesShown, static_cast<std::uint16_t>(filesShown + members));
  });
  // Small members come read from the workers; any other the pass opens and copies in the
  // kernel itself, after what is gathered, and meets its errors at its place.
  FileLookAhead ahead(s.listFile, FileLookAhead::Work::kRead);
  while (!ListEnded()) {
    ReadListName();
    // A list that grew since the directory was built has no entry for this file.
    if (filesDone == s.nameCount) dos::RunError(kErrorArchiveMismatch, kDatTooManyFiles, s.listName);
    const std::optional<FileLookAhead::Found> found = ahead.Next(s.listName);
    ++filesDone;
    // A file whose size changed since its offset was computed would shift every later member.
    const std::int64_t expected = directory.Offset(filesDone) - position;
    if (found && found->size == expected) {
      gathered.Append(found->bytes, static_cast<std::size_t>(expected), kCopyBlock);
      position += expected;
      screen::CheckBreak();
      continue;
    }
    gathered.Flush();
    std::uint16_t error = dos::Open(s.listName, dos::Access::kReadWritable, s.workFile, &size);
    if (ahead.RetryAlone(error))
      error = dos::Open(s.listName, dos::Access::kReadWritable, s.workFile, &size);
    dos::Check(error, kDatOpenMember, s.listName);
    if (size != expected) dos::RunError(kErrorArchiveMismatch, kDatMismatch, s.listName);
    CopyExactly(static_cast<std::uint64_t>(expected), s.listName);
    position += expected;
    dos::Check(dos::Close(s.workFile), kDatCloseMember, s.listName);
    ShowFiles(filesShown, filesDone);
    screen::CheckBreak();
  }
  ahead.Stop();
  gathered.Flush();
  if (filesDone != s.nameCount) dos::RunError(kErrorArchiveMismatch, kDatFewerFiles);
  CloseList(kDatListClose);
  // Success is shown only once the new archive and its name are on the disk (files::PutInPlace).
  // A break during the flush still keeps the old archive: the moment before the rename is the
  // last it can.
  const std::string archive = files::Look(std::string(format::kArchiveName)).spelling;
  files::PutStep failed = files::PutStep::kFlush;
  if (const std::uint16_t error = dos::PutInPlace(s.datFile, kNewArchiveName, archive, failed,
                                                  [] { screen::CheckBreak(); })) {
    // In the order of files::PutStep: flush, rename, flush again, directory flush, close.
    const ErrorPlace places[] = {kDatCommit, kDatReplace, kDatCommitMoved, kDatCommitName,
                                 kDatClose};
    dos::RunError(error, places[static_cast<int>(failed)]);
  }
  screen::WriteAt(30, 9, 15, 0, "done ");
  screen::WriteAt(1, 11, 15, 0, "All done.... A new Kavlen2.dat was created.");
  dos::Check(dos::Delete(kTempName), kDatDeleteTemp);
}

}  // namespace repacker
