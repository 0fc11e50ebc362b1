#include "unpacker/unpack_run.h"

#include <algorithm>
#include <cinttypes>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "format/archive_format.h"
#include "files/name_index.h"
#include "files/file_copy.h"
#include "files/durable.h"
#include "files/run_lock.h"
#include "host/streams.h"
#include "host/files.h"

namespace unpacker {
namespace {

using format::DirectoryEntry;


std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

std::string FormatV(const char* format, va_list args) {
  va_list again;
  va_copy(again, args);
  const int length = std::vsnprintf(nullptr, 0, format, again);
  va_end(again);
  std::string text(length > 0 ? static_cast<std::size_t>(length) : 0, '\0');
  std::vsnprintf(text.data(), text.size() + 1, format, args);
  return text;
}

std::string Format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = FormatV(format, args);
  va_end(args);
  return text;
}

// Standard output, buffered as a stream buffers it: by lines on a terminal, else in blocks, and
// always before a message or at the end. Text goes through the host's line ends (CR LF on
// Windows); member names go out as their bytes.
class Output {
 public:
  void Text(std::string_view text) {
    Put(host::TextLines(text));
    if (byLines_ && text.find('\n') != std::string_view::npos) Flush();
  }
  void Bytes(std::string_view bytes) { Put(bytes); }
  void Flush() {
    host::WriteAll(host::Stream::kOutput, pending_);
    pending_.clear();
  }
  void Reset() {
    pending_.clear();
    byLines_ = host::IsTerminal(host::Stream::kOutput);
  }

 private:
  void Put(std::string_view bytes) {
    pending_ += bytes;
    if (pending_.size() >= kBuffer) Flush();
  }
  static constexpr std::size_t kBuffer = 64 * 1024;
  std::string pending_;
  bool byLines_ = false;
};

Output out;

constexpr char kVersion[] = "Version 0.31 (6/29/00)";
// With its indent of three, the notice fits an 80-column console without wrapping.
constexpr char kNotice[] = "Takes the game's resource archive apart into its members and their list.";

void PrintUsage() {
  const char* archive = format::kArchiveName.data();
  out.Text("\nKavlen II Unpack Utility\n");
  out.Text(Format("    %s\n   %s\n", kVersion, kNotice));
  out.Text(Format("\nCopy %s to a separate directory containing this program.\n", archive));
  out.Text(Format("Run it again to unpack the shp and other files in %s\n", archive));
  out.Text("into that directory.\n");
}

// `name` with every byte that `plain` does not let through as \xNN.
template <typename Plain>
std::string Escaped(const std::string& name, Plain plain) {
  std::string out;
  for (unsigned char c : name) {
    if (plain(c)) {
      out.push_back(static_cast<char>(c));
    } else {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    }
  }
  return out;
}

// A name as it can be shown in a message: bytes outside printable ASCII as \xNN.
std::string Shown(const std::string& name) {
  return Escaped(name, [](unsigned char c) { return c >= 0x20 && c < 0x7F && c != '\\' && c != '"'; });
}

// A name as the listing shows it on a terminal: control codes, which the terminal would act on
// (a crafted name could set its title or clear it), as \xNN; everything else as stored. To a
// file or a pipe the listing goes byte for byte.
std::string OnTerminal(const std::string& name) {
  return Escaped(name, [](unsigned char c) { return c >= 0x20 && c != 0x7F; });
}

// Why a member may not be written under its name, or nullptr when it may. Nothing may land
// outside the current directory or over the archive and its list.
const char* RefusalReason(const std::string& name) {
  if (name.empty()) return "the name is empty";
  if (name == "." || name == "..") return "the name stands for a directory";
  if (name.find_first_of("/\\") != std::string::npos) return "the name holds a directory part";
  if (name.find(':') != std::string::npos) return "the name holds a drive part";
  if (format::SameNameIgnoringCase(name, format::kArchiveName)) return "it would replace the archive";
  if (format::SameNameIgnoringCase(name, format::kListName)) return "it would replace the list";
  // What the host itself would turn into something else: a device, a shortened name.
  return host::NameRefusal(name);
}

// A file the run writes, found by identity: the archive it reads and the list it has written
// must never be truncated under another name (a link, a hard link).
struct Identity {
  std::uint64_t device = 0;
  std::uint64_t number = 0;
  bool known = false;
  bool Is(const host::FileStatus& st) const {
    return known && st.device == device && st.number == number;
  }
  void Take(const host::FileStatus& st) {
    device = st.device;
    number = st.number;
    known = true;
  }
};

Identity archiveIdentity, listIdentity;

// Progress marks written since the last line end, for a message to start on a line of its own.
bool dotsPending = false;

// A message on standard error. On a terminal it starts on a new line when dots are pending.
void Complain(const char* format, ...) __attribute__((format(printf, 1, 2)));

void ComplainV(const char* format, va_list args) {
  out.Flush();
  std::string message;
  if (dotsPending && host::IsTerminal(host::Stream::kOutput) &&
      host::IsTerminal(host::Stream::kError))
    message = "\n";
  dotsPending = false;
  message += "unpacker: " + FormatV(format, args) + "\n";
  host::WriteAll(host::Stream::kError, host::TextLines(message));
}

void Complain(const char* format, ...) {
  va_list args;
  va_start(args, format);
  ComplainV(format, args);
  va_end(args);
}

// The archive, read front to back through one buffer; the member copies read at their own
// offsets and leave this reading position alone.
struct Archive {
  host::FileHandle file = host::kNoFile;
  std::string name;
  std::uint64_t size = 0;
  std::uint64_t position = 0;  // of the next byte Read gives
  std::vector<std::uint8_t> buffer;
  std::uint64_t bufferStart = 0;
  std::size_t bufferLength = 0;

  // Up to `count` bytes from the reading position; fewer only at the end of the file.
  host::SystemError Read(std::uint8_t* into, std::size_t count, std::size_t& got) {
    got = 0;
    while (got < count) {
      if (position < bufferStart || position >= bufferStart + bufferLength) {
        buffer.resize(64 * 1024);
        bufferStart = position;
        bufferLength = 0;
        const auto at = static_cast<std::int64_t>(position);
        if (const host::SystemError error =
                host::ReadAt(file, at, buffer.data(), buffer.size(), bufferLength))
          return error;
        if (bufferLength == 0) return 0;
      }
      const std::size_t at = static_cast<std::size_t>(position - bufferStart);
      const std::size_t n = std::min(count - got, bufferLength - at);
      std::copy_n(buffer.data() + at, n, into + got);
      got += n;
      position += n;
    }
    return 0;
  }
};

bool OpenArchive(Archive& archive) {
  archive.name = files::CurrentDirectoryNames().Resolve(std::string(format::kArchiveName));
  // Non-blocking so that a FIFO under the archive's name cannot hang the run.
  host::FileHandle file = host::kNoFile;
  if (host::Open(archive.name, host::kRead | host::kNonBlocking, file) != 0) return false;
  host::FileStatus st;
  if (host::StatusOf(file, st) != 0 || st.kind != host::FileKind::kRegular) {
    host::Close(file);
    return false;
  }
  host::EndNonBlocking(file);
  archiveIdentity.Take(st);
  archive.size = static_cast<std::uint64_t>(st.size);
  archive.file = file;
  return true;
}

// Ends the run: RunUnpacker turns it into its exit code.
struct RunEnd {
  int code;
};

[[noreturn]] void Fail(int code, const char* format, ...) __attribute__((format(printf, 2, 3)));

void Fail(int code, const char* format, ...) {
  va_list args;
  va_start(args, format);
  ComplainV(format, args);
  va_end(args);
  throw RunEnd{code};
}

// Reads the next 17 bytes of the archive into `entry`; the caller positions the stream.
void ReadDirectoryEntry(Archive& archive, DirectoryEntry& entry) {
  format::EntryBytes bytes;
  std::size_t got = 0;
  const host::SystemError error = archive.Read(bytes.data(), bytes.size(), got);
  if (error != 0 || got != bytes.size())
    Fail(kExitDamaged, "cannot read the directory of %s: %s", archive.name.c_str(),
         error != 0 ? host::Describe(error).c_str() : "the file ended early");
  entry = format::DecodeEntry(bytes);
}

// The damage found in an entry, checked before anything is created.
void CheckEntry(const Archive& archive, std::int32_t index, const DirectoryEntry& entry) {
  const char* name = archive.name.c_str();
  if (entry.offset >= 0x80000000u)
    Fail(kExitDamaged, "%s is damaged: entry %" PRId32 " has the offset %08" PRIX32
         ", which is 2^31 or more; nothing was unpacked", name, index, entry.offset);
  if (entry.offset > archive.size)
    Fail(kExitDamaged, "%s is damaged: entry %" PRId32 " has the offset %06" PRIX32
         ", past the end of the file (%" PRIu64 " bytes); nothing was unpacked", name, index,
         entry.offset, archive.size);
  if (!format::NameIsTerminated(entry))
    Fail(kExitDamaged, "%s is damaged: the name of entry %" PRId32
         " holds no zero byte; nothing was unpacked", name, index);
}

// A file opened for writing, or why it was not.
struct Created {
  host::FileHandle file = host::kNoFile;
  std::string spelling;
  std::string why;
};

// Why the existing file `st` may not be written, or nullptr when it may.
const char* RefusalOfExisting(const host::FileStatus& st) {
  if (st.kind == host::FileKind::kLink)
    return "a symbolic link stands under that name; it is not followed";
  if (st.kind == host::FileKind::kDirectory) return "Is a directory";
  if (st.kind != host::FileKind::kRegular) return "not a regular file";
  if (archiveIdentity.Is(st)) return "it is the archive under another name";
  if (listIdentity.Is(st)) return "it is the list under another name";
  if (st.readOnly) return "it is read-only";
  return nullptr;
}

// Opens a file for writing under the bare-name rule, empty. Nothing is truncated before it is
// known to be an ordinary file of the user's: not a link, a FIFO, a device, a read-only file, the
// archive or the list. A file with other hard links is replaced by a fresh one, so that no name
// elsewhere changes with it; so is a file that is not there yet created, never opened through a
// link.
// What a bare name refers to under the case rule, looked at without following a link.
struct Found {
  std::string spelling;
  bool exists = false;
  host::FileStatus st;
};

Found Look(const std::string& name) {
  Found found;
  found.spelling = name;
  const host::SystemError missing = host::StatusOfName(name, false, found.st);
  found.exists = missing == 0;
  if (missing == host::kErrorNotFound) {
    found.spelling = files::CurrentDirectoryNames().Resolve(name);
    found.exists = found.spelling != name && host::StatusOfName(found.spelling, false, found.st) == 0;
  }
  return found;
}

Created CreateInCurrentDirectory(const std::string& name) {
  Created out;
  Found found = Look(name);
  out.spelling = found.spelling;
  host::FileStatus& st = found.st;
  bool exists = found.exists;
  if (exists) {
    if (const char* reason = RefusalOfExisting(st)) {
      out.why = reason;
      return out;
    }
    if (st.links > 1) {
      if (const host::SystemError error = host::Remove(out.spelling)) {
        out.why = host::Describe(error);
        return out;
      }
    }
    exists = st.links == 1;
  }
  const unsigned flags = host::kWrite | host::kNoFollow | host::kNonBlocking |
                         (exists ? 0 : host::kCreate | host::kExclusive);
  if (const host::SystemError error = host::Open(out.spelling, flags, out.file)) {
    out.why = error == host::kErrorNoReader ? "not a regular file" : host::Describe(error);
    return out;
  }
  // What was opened is checked again: the name may have changed hands since it was looked at.
  // A file this open created itself, exclusively, is nobody else's.
  std::string reason;
  if (exists) {
    if (const host::SystemError error = host::StatusOf(out.file, st)) reason = host::Describe(error);
    else if (const char* refusal = RefusalOfExisting(st)) reason = refusal;
    else if (st.links > 1) reason = "it gained another name while it was opened";
    if (reason.empty()) {
      if (const host::SystemError error = host::Truncate(out.file, 0)) reason = host::Describe(error);
    }
  }
  if (!reason.empty()) {
    host::Close(out.file);
    out.file = host::kNoFile;
    out.why = reason;
    return out;
  }
  if (!exists) files::CurrentDirectoryNames().Added(out.spelling);
  return out;
}

// The list, written in blocks as a buffered stream writes them; a failed write is kept and
// reported when the list is closed.
struct List {
  host::FileHandle file = host::kNoFile;
  std::string pending;
  host::SystemError error = 0;

  void Put(std::string_view bytes) {
    pending += bytes;
    if (pending.size() >= kBlock) WriteOut();
  }
  void WriteOut() {
    std::string_view rest = pending;
    while (error == 0 && !rest.empty()) {
      std::size_t written = 0;
      error = host::Write(file, rest.data(), rest.size(), written);
      if (error == 0 && written == 0) error = host::kErrorDiskFull;
      rest.remove_prefix(written);
    }
    pending.clear();
  }
  static constexpr std::size_t kBlock = 4096;
};

// The list is written under a work name longer than any member's name and put in place only
// when every member is written. The old list goes when the new one is begun: a run that stops
// leaves no list behind, so the repacker cannot build a short archive from half of one.
constexpr char kListWorkName[] = "$filelst.txt.new";

struct ListFile {
  List list;
  std::string spelling;  // the list's own name, where the work file goes at the end
};

ListFile CreateList() {
  // The list's name is checked as every name the run writes: nothing is touched when refused.
  const Found old = Look(std::string(format::kListName));
  const char* refusal = old.exists ? RefusalOfExisting(old.st) : nullptr;
  if (refusal != nullptr)
    Fail(kExitNotWritten, "cannot create %s: %s", Shown(old.spelling).c_str(), refusal);
  ListFile made;
  made.spelling = old.exists ? host::StoredSpelling(old.spelling) : old.spelling;  // kept
  // What a stopped run left under the work name is its own: it goes first. The old list goes
  // only once the new one has begun, so that a failure here leaves it as it was.
  const host::SystemError left = host::Remove(kListWorkName);
  if (left != 0 && left != host::kErrorNotFound)
    Fail(kExitNotWritten, "cannot create %s: %s", Shown(old.spelling).c_str(),
         host::Describe(left).c_str());
  Created work = CreateInCurrentDirectory(kListWorkName);
  if (work.file == host::kNoFile)
    Fail(kExitNotWritten, "cannot create %s: %s", Shown(old.spelling).c_str(), work.why.c_str());
  made.list.file = work.file;
  host::FileStatus st;
  if (host::StatusOf(work.file, st) == 0) listIdentity.Take(st);
  if (old.exists) {
    if (const host::SystemError error = host::Remove(old.spelling)) {
      host::Close(work.file);
      host::Remove(kListWorkName);
      Fail(kExitNotWritten, "cannot create %s: %s", Shown(old.spelling).c_str(),
           host::Describe(error).c_str());
    }
  }
  return made;
}

void CloseList(ListFile& made) {
  List& list = made.list;
  list.WriteOut();
  // The list is the commit marker: the members and the list reach the disk before the rename
  // puts it in place, and the rename before the run reports success.
  host::SystemError error = list.error != 0 ? list.error : files::SettleAll(list.file);
  const host::SystemError closed = host::Close(list.file);
  list.file = host::kNoFile;
  if (error == 0) error = closed;
  if (error == 0) error = host::RenameReplacing(kListWorkName, made.spelling);
  if (error != 0) host::Remove(kListWorkName);
  if (error == 0) error = host::FlushDirectory(".");
  if (error != 0)
    Fail(kExitNotWritten, "cannot write %s: %s", format::kListName.data(),
         host::Describe(error).c_str());
}

int Unpack(int argc, Archive& archive, ListFile& list, files::RunLock& lock) {
  if (argc > 1) {
    PrintUsage();
    return kExitArguments;
  }
  if (!lock.Take())
    Fail(kExitNotWritten, "another unpacker or repacker is at work in this directory, which it "
         "holds locked; nothing was unpacked");
  if (!OpenArchive(archive)) {
    PrintUsage();
    return kExitNoArchive;
  }
  std::uint8_t countBytes[format::kCountSize];
  std::size_t got = 0;
  if (archive.Read(countBytes, sizeof countBytes, got) != 0 || got != sizeof countBytes)
    Fail(kExitDamaged, "%s is damaged: it holds %" PRIu64
         " bytes, too few for its entry count; nothing was unpacked",
         archive.name.c_str(), archive.size);
  const auto count = static_cast<std::int32_t>(format::GetLe32(countBytes));
  out.Text(Format("\n%" PRId32 " shp files\n", count));

  if (count > 0 && format::EntryPosition(static_cast<std::uint64_t>(count)) > archive.size)
    Fail(kExitDamaged, "%s is damaged: its directory of %" PRId32 " entries needs %" PRIu64
         " bytes, the file holds %" PRIu64 "; nothing was unpacked", archive.name.c_str(), count,
         format::EntryPosition(static_cast<std::uint64_t>(count)), archive.size);

  // Listing pass, which also checks every entry before anything is created.
  const bool toTerminal = host::IsTerminal(host::Stream::kOutput);
  DirectoryEntry entry;
  for (std::int32_t i = 0; i < count; ++i) {
    ReadDirectoryEntry(archive, entry);
    CheckEntry(archive, i, entry);
    out.Text(Format("%3d %06" PRIX32 " ", i, entry.offset));
    const std::string name = format::EntryName(entry);
    out.Bytes(toTerminal ? OnTerminal(name) : name);
    out.Text("\n");
  }

  list = CreateList();
  const bool showProgress = toTerminal;
  int exitCode = kExitDone;

  // Extraction pass: entries i and i + 1 are read back to back from the directory.
  archive.position = format::kCountSize;
  DirectoryEntry next;
  if (count > 1) ReadDirectoryEntry(archive, next);
  const std::int64_t members = static_cast<std::int64_t>(count) - 1;  // the smallest count too
  for (std::int32_t i = 0; i < members; ++i) {
    entry = next;
    ReadDirectoryEntry(archive, next);
    const std::string name = format::EntryName(entry);
    const std::int64_t start = entry.offset;
    const std::int64_t end = next.offset;

    // A carriage return or a code 26 would end the list's line or the list itself there, and
    // every later name with it: such a name can be neither listed nor written.
    const bool listable = name.find_first_of("\r\x1A") == std::string::npos;
    if (listable) {
      list.list.Put(name);
      list.list.Put("\r\n");
    }
    out.Text(".");
    dotsPending = true;
    if (showProgress) out.Flush();

    if (!listable) {
      Complain("entry %" PRId32 " \"%s\" was neither listed nor written: the list cannot hold a "
               "carriage return or a code 26", i, Shown(name).c_str());
      exitCode = kExitNotWritten;
      continue;
    }
    if (const char* reason = RefusalReason(name)) {
      Complain("entry %" PRId32 " \"%s\" was not written: %s", i, Shown(name).c_str(), reason);
      exitCode = kExitNotWritten;
      continue;
    }
    const Created member = CreateInCurrentDirectory(name);
    if (member.file == host::kNoFile) {
      Complain("cannot create \"%s\" (entry %" PRId32 "): %s", Shown(member.spelling).c_str(), i,
               member.why.c_str());
      exitCode = kExitNotWritten;
      continue;
    }
    std::string why;
    if (end > start) {
      std::int64_t from = start;
      std::uint64_t copied = 0;
      const host::SystemError error = files::CopyBytes(
          archive.file, &from, member.file, static_cast<std::uint64_t>(end - start), copied);
      if (error != 0) why = host::Describe(error);
      else if (copied != static_cast<std::uint64_t>(end - start)) why = "the archive ended early";
    }
    if (why.empty()) {
      if (const host::SystemError error = files::SettleBeforeClose(member.file))
        why = host::Describe(error);
    }
    if (const host::SystemError error = host::Close(member.file); error != 0 && why.empty())
      why = host::Describe(error);
    if (!why.empty())
      Fail(kExitNotWritten, "cannot write \"%s\" (entry %" PRId32 "): %s",
           Shown(member.spelling).c_str(), i, why.c_str());
  }
  host::Close(archive.file);
  archive.file = host::kNoFile;
  CloseList(list);
  return exitCode;
}

}  // namespace

int RunUnpacker(int argc, char** /*argv*/) {
  archiveIdentity = {};
  listIdentity = {};
  dotsPending = false;
  out.Reset();
  // Held until the run's last file call: what it cleans up is its own.
  files::RunLock lock;
  Archive archive;
  ListFile list;
  int code;
  try {
    code = Unpack(argc, archive, list, lock);
  } catch (const RunEnd& end) {
    code = end.code;
  }
  if (list.list.file != host::kNoFile) {
    // A run that stopped half-way leaves no half list.
    host::Close(list.list.file);
    host::Remove(kListWorkName);
  }
  if (archive.file != host::kNoFile) host::Close(archive.file);
  out.Flush();
  return code;
}

}  // namespace unpacker
