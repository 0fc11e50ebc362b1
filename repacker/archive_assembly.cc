// The new archive: the finished directory, then every listed file in list order. It is written
// under a work name that no list name can be and replaces "Kavlen2.dat" only when complete,
// flushed to disk and in agreement with its own directory, so the old archive is never lost.
#include "repacker/archive_assembly.h"

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "dos/break_flag.h"
#include "dos/file_sizes.h"
#include "files/bare_name.h"
#include "format/archive_format.h"
#include "host/volumes.h"
#include "repacker/file_look_ahead.h"
#include "repacker/gathered_writes.h"
#include "repacker/list_file.h"
#include "repacker/progress_screen.h"
#include "repacker/repack_run.h"
#include "screen/console.h"

namespace repacker {
namespace {

using enum dos::StopAction;
using dos::ErrorPlace;
using dos::ReplaceStep;

constexpr ErrorPlace kDatOpenTemp{0x0028, 0x0027, kOpen, kTempName};
constexpr ErrorPlace kDatListOpen{0x0028, 0x0032, kOpen, kListFile};
constexpr ErrorPlace kDatRemoveLeftover{0x0028, 0x0038, kDelete, kNewArchiveName};
constexpr ErrorPlace kDatCreate{0x0028, 0x003D, kCreate, kNewArchiveName};
constexpr ErrorPlace kDatCloseTemp{0x0028, 0x0051, kClose, kTempName};
constexpr ErrorPlace kDatListChanged{0x0028, 0x006A, kChanged, kListFile};
constexpr ErrorPlace kDatOpenMember{0x0028, 0x0070, kOpen};
constexpr ErrorPlace kDatTooManyFiles{0x0028, 0x0078, kChanged, kListFile};
constexpr ErrorPlace kDatStampCopied{0x0028, 0x0083, kRead};
constexpr ErrorPlace kDatMemberChanged{0x0028, 0x0086, kChanged};
constexpr ErrorPlace kDatCloseMember{0x0028, 0x0089, kClose};
constexpr ErrorPlace kDatMemberEnd{0x0028, 0x0090, kRead, kNewArchiveName};
constexpr ErrorPlace kDatMismatch{0x0028, 0x0096, kChanged};
constexpr ErrorPlace kDatFewerFiles{0x0028, 0x00AB, kChanged, kListFile};
constexpr ErrorPlace kDatListClose{0x0028, 0x00B2, kClose, kListFile};
constexpr ErrorPlace kDatCommit{0x0028, 0x00B7, kFlush, kNewArchiveName, ReplaceStep::kFlush};
constexpr ErrorPlace kDatBackUp{0x0028, 0x00C1, kReplace, kArchiveFile, ReplaceStep::kBackUp};
constexpr ErrorPlace kDatReplace{0x0028, 0x00C4, kReplace, kArchiveFile, ReplaceStep::kRename};
constexpr ErrorPlace kDatCommitMoved{0x0028, 0x00C8, kFlush, kArchiveFile,
                                     ReplaceStep::kFlushMoved};
constexpr ErrorPlace kDatCommitName{0x0028, 0x00CB, kFlush, kArchiveFile,
                                    ReplaceStep::kFlushDirectory};
constexpr ErrorPlace kDatRemoveBackup{0x0028, 0x00CE, kDelete, format::kArchiveBackupName.data(),
                                      ReplaceStep::kRemoveBackup};
constexpr ErrorPlace kDatClose{0x0028, 0x00D1, kClose, kArchiveFile, ReplaceStep::kClose};
constexpr ErrorPlace kDatDeleteTemp{0x0028, 0x00E6, kDelete, kTempName, ReplaceStep::kRemoveTemp};
constexpr ErrorPlace kCopyBlock{0x0029, 0x001E, kWrite, kNewArchiveName};
// The same place where a listed file is copied, or read among the gathered ones.
constexpr ErrorPlace kCopyMember{0x0029, 0x001E, kCopy};

// Copies exactly `count` bytes from workFile (the file `from`) to datFile. A short write (a full
// disk) stops with 101 like every other write; a file that ends early would not agree with the
// directory. A break is looked after between blocks.
void CopyExactly(RepackRun& run, std::uint64_t count, std::string_view from) {
  std::uint64_t copied = 0;
  dos::Check(dos::Copy(run.workFile, run.datFile, count, copied, [] { screen::CheckBreak(); }),
             kCopyMember, from);
  if (copied != count) dos::RunError(kErrorArchiveMismatch, kDatMismatch, from);
}

// The new archive's own directory, read back in blocks as the members are copied behind it.
class DirectoryReader {
 public:
  explicit DirectoryReader(dos::Handle archive) : archive_(archive) {}

  std::int64_t Offset(std::uint32_t index) { return format::GetLe32(Entry(index)); }

  // Whether entry `index` holds this name.
  bool Names(std::uint32_t index, const std::string& name) {
    const format::DirectoryEntry entry = format::MakeEntry(0, name);
    return std::memcmp(Entry(index) + format::kEntryNameField, entry.name.data(),
                       entry.name.size()) == 0;
  }

 private:
  const std::uint8_t* Entry(std::uint32_t index) {
    if (index < first_ || index >= first_ + count_) Fill(index);
    return &buffer_[(index - first_) * format::kEntrySize];
  }

  void Fill(std::uint32_t index) {
    std::size_t got = 0;
    const std::uint16_t error =
        dos::ReadAt(archive_, static_cast<std::uint32_t>(format::EntryPosition(index)), buffer_,
                    sizeof buffer_, got);
    first_ = index;
    count_ = static_cast<std::uint32_t>(got / format::kEntrySize);
    dos::Check(error, kDatMemberEnd);
    if (count_ == 0) dos::RunError(kErrorArchiveMismatch, kDatMemberEnd);
  }

  dos::Handle archive_;
  std::uint8_t buffer_[240 * format::kEntrySize];
  std::uint32_t first_ = 0;
  std::uint32_t count_ = 0;
};

// The bytes of small members are gathered and written to the new archive with one call for
// about 256 KiB, or for 2,048 members (a record of 48 KiB: with more, a run on 65,534 members of
// 100 bytes went past 1 MiB above a run on one on 4 cores); the counter shows the members whose
// bytes are all written, so a full disk stops with it where a copy member by member would have.
constexpr GatheredWrites::Limits kMemberLimits{GatheredWrites::kNoLimit, 256u << 10, 2048};

// The count of files copied, as shown.
class FilesShown {
 public:
  void Show(std::uint16_t files) {
    shown_ = files;
    FilesCopied(files);
  }
  std::uint16_t shown() const { return shown_; }

 private:
  std::uint16_t shown_ = 0;  // members whose bytes are all written
};

// The disk is set writing every few MiB as the archive grows, so that the flush before its rename
// waits for little more than the last of them.
class Writeback {
 public:
  explicit Writeback(dos::Handle archive) : archive_(archive) {}

  // The archive's bytes up to `end` are written.
  void WrittenTo(std::int64_t end) {
    end_ = end;
    if (end_ - from_ < kStep) return;
    dos::StartWriteback(archive_, from_, end_ - from_);
    from_ = end_;
  }
  void Wrote(std::size_t bytes) { WrittenTo(end_ + static_cast<std::int64_t>(bytes)); }

 private:
  static constexpr std::int64_t kStep = 8 << 20;
  dos::Handle archive_;
  std::int64_t end_ = 0;   // the archive's bytes written
  std::int64_t from_ = 0;  // where the disk was last set writing
};

// The member is opened without a status of its own: its status once its bytes are read or
// copied tells, against what the check saw, that it is the file the check sized and that
// nothing changed it since, which would have given bytes it never held all at once (the first
// part from before a change, the rest from after).
dos::FileStamp StampNow(RepackRun& run) {
  dos::FileStamp now;
  bool regular = false;
  dos::Check(dos::Stamp(run.workFile, now, &regular), kDatStampCopied, run.listName);
  // What stands there now is no file to copy (a directory, a FIFO): refused as its open
  // refuses it.
  if (!regular) dos::RunError(dos::kAccessDenied, kDatOpenMember, run.listName);
  return now;
}
void CheckUnchanged(RepackRun& run, const dos::FileStamp& now, std::uint32_t seen) {
  if (!MatchesSeen(now, seen))
    dos::RunError(kErrorArchiveMismatch, kDatMemberChanged, run.listName);
}

// Reads the open member of `count` bytes into the gathered ones and closes it. A file other
// than the one the check saw, a failed read or close, or a member that ends early, stops after
// what was gathered before it is written.
void GatherMember(RepackRun& run, GatheredWrites& gathered, std::size_t count, std::uint32_t seen) {
  std::uint8_t* into = gathered.Room(count);
  std::size_t got = 0;
  std::uint16_t error = 0;
  while (got < count) {
    std::size_t n = 0;
    error = dos::Read(run.workFile, into + got, count - got, n);
    if (error != 0 || n == 0) break;
    got += n;
  }
  // Whatever stands there now (another file, a directory) is no member to read: that it is
  // other than the file seen is said before any failure of its read.
  const dos::FileStamp now = StampNow(run);
  if (now.size != static_cast<std::int64_t>(count))
    dos::RunError(kErrorArchiveMismatch, kDatMismatch, run.listName);
  CheckUnchanged(run, now, seen);
  dos::Check(error, kCopyMember, run.listName);
  if (got != count) dos::RunError(kErrorArchiveMismatch, kDatMismatch, run.listName);
  dos::Check(dos::Close(run.workFile), kDatCloseMember, run.listName);
  gathered.Add(count, kCopyBlock);
}

// Where a stop in each step of putting the new archive in place comes.
ErrorPlace PlaceOf(files::PutStep step) {
  switch (step) {
    case files::PutStep::kFlush:
      return kDatCommit;
    case files::PutStep::kBackUp:
      return kDatBackUp;
    case files::PutStep::kRename:
      return kDatReplace;
    case files::PutStep::kFlushMoved:
      return kDatCommitMoved;
    case files::PutStep::kFlushDirectory:
      return kDatCommitName;
    case files::PutStep::kRemoveBackup:
      return kDatRemoveBackup;
    case files::PutStep::kClose:
      return kDatClose;
  }
  return kDatCommit;
}

// The old archive may not be replaced when it is marked read-only, as DOS would refuse to
// create over it.
void CheckArchiveReplaceable(files::Directory& directory) {
  std::uint8_t attributes = 0;
  if (dos::GetAttributes(directory, std::string(format::kArchiveName), attributes) == 0 &&
      (attributes & (dos::kReadOnlyAttribute | dos::kDirectoryAttribute)) != 0)
    dos::RunError(dos::kAccessDenied, kDatCreate);
}

}  // namespace

void CreateDatFile(RepackRun& run) {
  std::uint16_t filesDone = 0;
  FilesShown shown;
  StepBegun(Step::kCopy);
  std::int64_t size = 0;
  dos::Check(dos::Open(run.directory, kTempName, dos::Access::kReadIfWritable, run.workFile, &size),
             kDatOpenTemp);
  OpenList(run, kDatListOpen);
  CheckArchiveReplaceable(run.directory);
  // What a run that was cut off during its copy left; a file in another spelling is someone
  // else's.
  SayOtherSpellings(run.out.Words(), run.directory, kNewArchiveName);
  dos::Check(dos::RemoveWorkFile(run.directory, kNewArchiveName), kDatRemoveLeftover);
  dos::Check(dos::CreateWorkFile(run.directory, kNewArchiveName, run.datFile), kDatCreate);
  dos::FileStamp made;
  dos::Check(dos::Stamp(run.datFile, made), kDatCreate);
  run.newArchive = made;
  // SIGTERM and SIGQUIT end the run by their default action, past every stop: their handler
  // removes the new archive before it goes.
  host::RemoveAtFatalSignal(kNewArchiveName, made.device, made.number);
  Writeback writeback(run.datFile);
  GatheredWrites gathered(run.datFile, kMemberLimits);
  gathered.OnFlushed([&](std::size_t members, std::size_t bytes, bool whole) {
    if (members > 0) shown.Show(static_cast<std::uint16_t>(shown.shown() + members));
    if (whole) writeback.Wrote(bytes);
  });
  CopyExactly(run, static_cast<std::uint64_t>(size), kTempName);
  std::int64_t position = size;
  writeback.WrittenTo(position);
  dos::Check(dos::Close(run.workFile), kDatCloseTemp);
  DirectoryReader directory(run.datFile);
  // Small members come read from the workers; any other the pass opens and copies in the
  // kernel itself, after what is gathered, and meets its errors at its place.
  FileLookAhead ahead(run.directory, run.listFile, FileLookAhead::Work::kRead, run.seenStamps.get(),
                      run.seenCount);
  while (!ListEnded(run)) {
    ReadListName(run);
    // A list that grew since the directory was built has no entry for this file, and one saved
    // since may name another file than its entry: neither file is looked at.
    if (filesDone == run.nameCount) dos::RunError(kErrorArchiveMismatch, kDatTooManyFiles);
    if (!directory.Names(filesDone, run.listName))
      dos::RunError(kErrorArchiveMismatch, kDatListChanged);
    const std::optional<FileLookAhead::Found> found = ahead.Next(run.listName);
    ++filesDone;
    // A file whose size changed since its offset was computed would shift every later member.
    const std::int64_t expected = directory.Offset(filesDone) - position;
    if (found && found->size == expected) {
      gathered.Append(found->bytes, static_cast<std::size_t>(expected), kCopyBlock);
      position += expected;
      screen::CheckBreak();
      continue;
    }
    // The directory was built from what the check saw of the same files.
    if (filesDone > run.seenCount) dos::RunError(kErrorArchiveMismatch, kDatMismatch, run.listName);
    const std::uint32_t seen = run.seenStamps[filesDone - 1];
    std::uint16_t error = dos::OpenSeen(run.directory, run.listName, run.workFile);
    if (ahead.RetryAlone(error)) error = dos::OpenSeen(run.directory, run.listName, run.workFile);
    dos::Check(error, kDatOpenMember, run.listName);
    // A small member the pass reads itself straight among the gathered ones.
    if (expected <= static_cast<std::int64_t>(FileLookAhead::kMaxRead)) {
      GatherMember(run, gathered, static_cast<std::size_t>(expected), seen);
      position += expected;
      screen::CheckBreak();
      continue;
    }
    // A large member is looked at before its copy too: one call more beside a long copy, and
    // the copy never reads whatever else may stand there now.
    const dos::FileStamp opened = StampNow(run);
    if (opened.size != expected) dos::RunError(kErrorArchiveMismatch, kDatMismatch, run.listName);
    CheckUnchanged(run, opened, seen);
    gathered.Flush();
    CopyExactly(run, static_cast<std::uint64_t>(expected), run.listName);
    CheckUnchanged(run, StampNow(run), seen);
    position += expected;
    writeback.WrittenTo(position);
    dos::Check(dos::Close(run.workFile), kDatCloseMember, run.listName);
    shown.Show(filesDone);
    screen::CheckBreak();
  }
  ahead.Stop();
  gathered.Flush();
  if (filesDone != run.nameCount) dos::RunError(kErrorArchiveMismatch, kDatFewerFiles);
  CloseList(run, kDatListClose);
  // Success is shown only once the new archive and its name are on the disk (files::PutInPlace).
  // A break during the flush still keeps the old archive: the moment before the rename is the
  // last it can.
  const std::string archive =
      files::Look(run.directory, std::string(format::kArchiveName)).spelling;
  files::PutStep failed = files::PutStep::kFlush;
  const std::string backup(format::kArchiveBackupName);
  run.oldMovedAside = dos::ReplacesInSteps(run.datFile, archive, backup);
  const std::uint16_t error = dos::PutInPlace(run.directory, run.datFile, kNewArchiveName, archive,
                                              backup, failed, [] { screen::CheckBreak(); });
  const ErrorPlace place = PlaceOf(failed);
  // Once renamed, the new archive is the user's.
  if (error == 0 || dos::NewArchiveInPlace(place.step)) {
    run.newArchive.reset();
    host::RemoveAtFatalSignal("", 0, 0);
  }
  if (error != 0) dos::RunError(error, place);
  StepDone(Step::kCopy, kCopyDoneAnswer);
  AllDone();
  dos::Check(dos::Delete(run.directory, kTempName), kDatDeleteTemp);
}

}  // namespace repacker
