// The new archive: the finished directory, then every listed file in list order. It is written
// under a work name that no list name can be and replaces "Kavlen2.dat" only when complete,
// flushed to disk and in agreement with its own directory, so the old archive is never lost.
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "dos/break_flag.h"
#include "format/archive_format.h"
#include "files/bare_name.h"
#include "repacker/file_look_ahead.h"
#include "repacker/list_file.h"
#include "repacker/repacker_state.h"
#include "screen/console.h"
#include "screen/file_utils.h"
#include "screen/toolkit.h"

namespace repacker {
namespace {

using dos::ErrorPlace;

constexpr ErrorPlace kDatOpenTemp{0x0028, 0x0027};
constexpr ErrorPlace kDatListOpen{0x0028, 0x0032};
constexpr ErrorPlace kDatRemoveLeftover{0x0028, 0x0038};
constexpr ErrorPlace kDatCreate{0x0028, 0x003D};
constexpr ErrorPlace kDatCloseTemp{0x0028, 0x0051};
constexpr ErrorPlace kDatListChanged{0x0028, 0x006A};
constexpr ErrorPlace kDatOpenMember{0x0028, 0x0070};
constexpr ErrorPlace kDatTooManyFiles{0x0028, 0x0078};
constexpr ErrorPlace kDatMemberChanged{0x0028, 0x0086};
constexpr ErrorPlace kDatStampCopied{0x0028, 0x0083};
constexpr ErrorPlace kDatCloseMember{0x0028, 0x0089};
constexpr ErrorPlace kDatMemberEnd{0x0028, 0x0090};
constexpr ErrorPlace kDatMismatch{0x0028, 0x0096};
constexpr ErrorPlace kDatFewerFiles{0x0028, 0x00AB};
constexpr ErrorPlace kDatListClose{0x0028, 0x00B2};
constexpr ErrorPlace kDatCommit{0x0028, 0x00B7};
constexpr ErrorPlace kDatBackUp{0x0028, 0x00C1};
constexpr ErrorPlace kDatReplace{0x0028, 0x00C4};
constexpr ErrorPlace kDatCommitMoved{0x0028, 0x00C8};
constexpr ErrorPlace kDatCommitName{0x0028, 0x00CB};
constexpr ErrorPlace kDatRemoveBackup{0x0028, 0x00CE};
constexpr ErrorPlace kDatClose{0x0028, 0x00D1};
constexpr ErrorPlace kDatDeleteTemp{0x0028, 0x00E6};
constexpr ErrorPlace kCopyBlock{0x0029, 0x001E};

// Copies exactly `count` bytes from workFile to datFile. A short write (a full disk) stops with
// 101 like every other write; a file that ends early would not agree with the directory. A
// break is looked after between blocks.
void CopyExactly(std::uint64_t count) {
  RepackerState& s = State();
  std::uint64_t copied = 0;
  dos::Check(dos::Copy(s.workFile, s.datFile, count, copied, [] { screen::CheckBreak(); }),
                  kCopyBlock);
  if (copied != count) dos::RunError(kErrorArchiveMismatch, kDatMismatch);
}

// The new archive's own directory, read back in blocks as the members are copied behind it.
class DirectoryReader {
 public:
  // `beforeStop` runs before a failed read stops the program.
  explicit DirectoryReader(std::function<void()> beforeStop) : beforeStop_(std::move(beforeStop)) {}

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
        dos::ReadAt(State().datFile, static_cast<std::uint32_t>(format::EntryPosition(index)),
                    buffer_, sizeof buffer_, got);
    first_ = index;
    count_ = static_cast<std::uint32_t>(got / format::kEntrySize);
    if (error != 0 || count_ == 0) beforeStop_();
    dos::Check(error, kDatMemberEnd);
    if (count_ == 0) dos::RunError(kErrorArchiveMismatch, kDatMemberEnd);
  }

  std::function<void()> beforeStop_;
  std::uint8_t buffer_[240 * format::kEntrySize];
  std::uint32_t first_ = 0;
  std::uint32_t count_ = 0;
};

// The bytes of small members, gathered and written to the new archive with one call for about
// 256 KiB. The counter shows the members whose bytes are all written, so a full disk stops with
// it where a copy member by member would have; before any other stop, the pass writes what is
// gathered.
class GatheredMembers {
 public:
  explicit GatheredMembers(std::uint16_t& shown) : shown_(shown) {}

  // The archive's bytes up to `end` are written (the directory, a member copied in the kernel):
  // what is gathered goes behind them.
  void WrittenTo(std::int64_t end) {
    end_ = end;
    StartWriteback();
  }

  void Append(const std::uint8_t* bytes, std::size_t count) {
    std::memcpy(Room(count), bytes, count);
    Add(count);
  }

  // Room for `count` bytes (at most the buffer's), written out only once Add counts them in.
  std::uint8_t* Room(std::size_t count) {
    if (used_ + count > kBufferSize || members_ == kMaxMembers) Flush();
    return buffer_.get() + used_;
  }
  void Add(std::size_t count) {
    used_ += count;
    ends_[members_++] = used_;
  }

  void Flush() {
    if (members_ == 0) return;
    std::size_t written = 0;
    const std::uint16_t error = dos::Write(State().datFile, buffer_.get(), used_, written);
    std::size_t done = 0;
    while (done < members_ && ends_[done] <= written) ++done;
    members_ = 0;
    used_ = 0;
    if (done > 0) Show(static_cast<std::uint16_t>(shown_ + done));
    dos::Check(error, kCopyBlock);
    end_ += static_cast<std::int64_t>(written);
    StartWriteback();
  }

  // The break, tested for each listed file; what is gathered is put out before it stops.
  void CheckBreak() {
    if (dos::BreakRequested()) Flush();
    screen::CheckBreak();
  }

  void Show(std::uint16_t files) {
    shown_ = files;
    screen::WriteAt(30, 9, 15, 0, screen::IntToText(files));
  }

 private:
  // The disk is set writing every few MiB as the archive grows, so that the flush before its
  // rename waits for little more than the last of them.
  void StartWriteback() {
    if (end_ - writebackFrom_ < kWritebackStep) return;
    dos::StartWriteback(State().datFile, writebackFrom_, end_ - writebackFrom_);
    writebackFrom_ = end_;
  }

  static constexpr std::size_t kBufferSize = 256u << 10, kMaxMembers = 4096;
  static constexpr std::int64_t kWritebackStep = 8 << 20;
  std::int64_t end_ = 0;            // the archive's bytes written
  std::int64_t writebackFrom_ = 0;  // where the disk was last set writing
  std::uint16_t& shown_;
  std::unique_ptr<std::uint8_t[]> buffer_{new std::uint8_t[kBufferSize]};
  std::size_t used_ = 0;
  std::size_t members_ = 0;  // gathered, not yet written
  std::size_t ends_[kMaxMembers];  // where each gathered member ends in buffer_
};

// Reads the open member of `count` bytes into the gathered ones and closes it. A failed read or
// close, or a member that ends early, stops after what was gathered before it is written.
void GatherMember(GatheredMembers& gathered, std::size_t count, const dos::FileStamp& opened) {
  RepackerState& s = State();
  std::uint8_t* into = gathered.Room(count);
  std::size_t got = 0;
  std::uint16_t error = 0;
  while (got < count) {
    std::size_t n = 0;
    error = dos::Read(s.workFile, into + got, count - got, n);
    if (error != 0 || n == 0) break;
    got += n;
  }
  if (error != 0 || got != count) {
    gathered.Flush();
    dos::Check(error, kCopyBlock);
    dos::RunError(kErrorArchiveMismatch, kDatMismatch);
  }
  // Bytes read while the file was written to may be a state it never held all at once.
  dos::FileStamp read;
  error = dos::Stamp(s.workFile, read);
  if (error != 0 || read != opened) gathered.Flush();
  dos::Check(error, kDatStampCopied);
  if (read != opened) dos::RunError(kErrorArchiveMismatch, kDatMemberChanged);
  error = dos::Close(s.workFile);
  if (error != 0) gathered.Flush();
  dos::Check(error, kDatCloseMember);
  gathered.Add(count);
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
  GatheredMembers gathered(filesShown);
  const auto flushFirst = [&gathered] { gathered.Flush(); };
  screen::PlaceCursor(1, 9);
  screen::ConsoleWriteLine("Creating dat file...........");
  std::int64_t size = 0;
  dos::Check(dos::Open(kTempName, dos::Access::kReadWritable, s.workFile, &size), kDatOpenTemp);
  OpenList(kDatListOpen, flushFirst);
  CheckArchiveReplaceable();
  // What a run that was stopped during its copy left, in whatever spelling.
  dos::Check(dos::RemoveEverySpelling(kNewArchiveName), kDatRemoveLeftover);
  dos::Check(dos::Create(kNewArchiveName, s.datFile), kDatCreate);
  CopyExactly(static_cast<std::uint64_t>(size));
  std::int64_t position = size;
  gathered.WrittenTo(position);
  dos::Check(dos::Close(s.workFile), kDatCloseTemp);
  DirectoryReader directory(flushFirst);
  // Small members come read from the workers; any other the pass opens and copies in the
  // kernel itself, after what is gathered, and meets its errors at its place.
  FileLookAhead ahead(s.listFile, FileLookAhead::Work::kRead);
  while (!ListEnded()) {
    ReadListName();
    // A list that grew since the directory was built has no entry for this file, and one saved
    // since may name another file than its entry: neither file is looked at.
    if (filesDone == s.nameCount) {
      gathered.Flush();
      dos::RunError(kErrorArchiveMismatch, kDatTooManyFiles);
    }
    if (!directory.Names(filesDone, s.listName)) {
      gathered.Flush();
      dos::RunError(kErrorArchiveMismatch, kDatListChanged);
    }
    const std::optional<FileLookAhead::Found> found = ahead.Next(s.listName);
    ++filesDone;
    // A file whose size changed since its offset was computed would shift every later member.
    const std::int64_t expected = directory.Offset(filesDone) - position;
    if (found && found->size == expected) {
      gathered.Append(found->bytes, static_cast<std::size_t>(expected));
      position += expected;
      gathered.CheckBreak();
      continue;
    }
    dos::FileStamp opened;
    std::uint16_t error =
        dos::Open(s.listName, dos::Access::kReadWritable, s.workFile, nullptr, &opened);
    if (ahead.RetryAlone(error))
      error = dos::Open(s.listName, dos::Access::kReadWritable, s.workFile, nullptr, &opened);
    if (error != 0 || opened.size != expected) gathered.Flush();
    dos::Check(error, kDatOpenMember);
    if (opened.size != expected) dos::RunError(kErrorArchiveMismatch, kDatMismatch);
    // A small member the pass reads itself straight among the gathered ones.
    if (expected <= static_cast<std::int64_t>(FileLookAhead::kMaxRead)) {
      GatherMember(gathered, static_cast<std::size_t>(expected), opened);
      position += expected;
      gathered.CheckBreak();
      continue;
    }
    gathered.Flush();
    CopyExactly(static_cast<std::uint64_t>(expected));
    // A file written to while it was copied may have given bytes it never held all at once:
    // the first part from before a change, the rest from after.
    dos::FileStamp copied;
    dos::Check(dos::Stamp(s.workFile, copied), kDatStampCopied);
    if (copied != opened) dos::RunError(kErrorArchiveMismatch, kDatMemberChanged);
    position += expected;
    gathered.WrittenTo(position);
    dos::Check(dos::Close(s.workFile), kDatCloseMember);
    gathered.Show(filesDone);
    gathered.CheckBreak();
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
  if (const std::uint16_t error =
          dos::PutInPlace(s.datFile, kNewArchiveName, archive,
                          std::string(format::kArchiveBackupName), failed,
                          [] { screen::CheckBreak(); })) {
    // In the order of files::PutStep: flush, the old archive moved aside (FAT), rename, flush
    // again, directory flush, the old archive removed (FAT), close.
    const ErrorPlace places[] = {kDatCommit,     kDatBackUp,       kDatReplace, kDatCommitMoved,
                                 kDatCommitName, kDatRemoveBackup, kDatClose};
    dos::RunError(error, places[static_cast<int>(failed)]);
  }
  screen::WriteAt(30, 9, 15, 0, "done ");
  screen::WriteAt(1, 11, 15, 0, "All done.... A new Kavlen2.dat was created.");
  dos::Check(dos::Delete(kTempName), kDatDeleteTemp);
}

}  // namespace repacker
