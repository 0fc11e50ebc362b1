#include "unpacker/member_writing.h"

#include <cinttypes>
#include <cstdint>
#include <utility>

#include "files/bare_name.h"
#include "files/file_copy.h"
#include "files/taken_name.h"
#include "files/work_file.h"
#include "files/write_all.h"
#include "format/name_rules.h"
#include "unpacker/messages.h"
#include "unpacker/unpack_run.h"

namespace unpacker {
namespace {

// A member of up to this many bytes is written from the archive's bytes read in blocks, with
// one write; a larger one is copied in the kernel.
constexpr std::int64_t kSmallMember = 64 << 10;

// Why a member may not be written under its name, or nullptr when it may: the member rules on
// every host, and where the host keeps names as Windows does, what it would turn into something
// else (a device, a shortened name).
const char* RefusalReason(const std::string& name) {
  using format::NameClass;
  const format::NameRules rules =
      format::kMemberRules | (host::kWindowsNameRules ? format::kWindowsRules : 0);
  switch (format::ClassifyName(name, rules)) {
    case NameClass::kOrdinary:
      return nullptr;
    case NameClass::kEmpty:
      return "the name is empty";
    case NameClass::kDotName:
      return "the name stands for a directory";
    case NameClass::kSlash:
    case NameClass::kBackslash:
      return "the name holds a directory part";
    case NameClass::kDriveColon:
      return "the name holds a drive part";
    case NameClass::kArchiveName:
      return "it would replace the archive";
    case NameClass::kListName:
      return "it would replace the list";
    case NameClass::kWildcard:
      return "the name holds * or ?, which DOS takes as wildcards";
    case NameClass::kControlCode:
    case NameClass::kListBreak:
      return "the name holds a control code, which no DOS name can";
    case NameClass::kWindowsCharacter:
      return "Windows allows none of < > \" | ? * in names";
    case NameClass::kWindowsEnd:
      return "Windows would drop the dot or blank at its end";
    case NameClass::kWindowsDevice:
      return "it is a device name on Windows";
    case NameClass::kWorkName:
      return "it is a work file's name, which the repacker removes";
  }
  return nullptr;
}

// A refused name, by whether the list may still hold it: where it is no file of this directory
// to the repacker, or nothing stands under it, the repacker finds it missing; otherwise the list
// would have it pack the archive, the list or a file of someone else's for the member.
MemberOutcome AfterNameRefusal(files::Directory& directory, const std::string& name) {
  using format::NameClass;
  if (format::ClassifyName(name, NameClass::kArchiveName | NameClass::kListName) !=
      NameClass::kOrdinary)
    return MemberOutcome::kRunFileName;
  if (format::ClassifyName(name, format::ListedFileRules(host::kWindowsNameRules)) !=
      NameClass::kOrdinary)
    return MemberOutcome::kRefused;
  return files::Look(directory, name).exists() ? MemberOutcome::kFileInTheWay
                                               : MemberOutcome::kRefused;
}

// A create the file system refused for the name itself: one it cannot hold as it is.
bool NameRefused(host::SystemError error) {
  return error == host::kErrorBadName || error == host::kErrorNameTooLong ||
         error == host::kErrorNameBytes;
}

std::string CannotCreate(const std::string& shown, std::int32_t index, const std::string& why) {
  return Joined(Format("cannot create \"%s\" (entry %" PRId32 ")", shown.c_str(), index), why);
}

std::string EntryNameAt(Output& out, Archive& archive, std::size_t index) {
  const std::uint64_t position = archive.position;
  archive.position = format::EntryPosition(index);
  format::DirectoryEntry entry;
  ReadDirectoryEntry(out, archive, entry);
  archive.position = position;
  return format::EntryName(entry);
}

// The file system holds the name taken though the directory lists nothing under it: never a
// silent merge. The message names both: the entry of this run whose file it is, or the file that
// was there before the run.
void ComplainTaken(Output& out, Archive& archive, std::int32_t index, const std::string& name,
                   const std::string& spelling, RunFiles& runFiles) {
  const files::Taken taken = files::WhatTakes(spelling);
  std::size_t other = 0;
  if (taken.found && runFiles.members.Find(taken.spelling, other)) {
    Complain(out,
             "entry %" PRId32
             " \"%s\" was not written\nthe file system takes it for the name "
             "of entry %" PRIu64 " \"%s\"\nwriting it would replace that entry's file",
             index, Shown(name).c_str(), static_cast<std::uint64_t>(other),
             Shown(EntryNameAt(out, archive, other)).c_str());
  } else if (taken.found) {
    Complain(out,
             "entry %" PRId32
             " \"%s\" was not written\nthe file system takes it for the file "
             "\"%s\"\nthat file was there before and is kept",
             index, Shown(name).c_str(), Shown(files::PcName(taken.spelling)).c_str());
  } else {
    Complain(out,
             "entry %" PRId32
             " \"%s\" was not written\nthe file system holds the name taken "
             "by another file, which is kept",
             index, Shown(name).c_str());
  }
}

}  // namespace

files::CreateRule RunFiles::Rule() const {
  files::CreateRule rule;
  rule.guarded = {archive, list};
  return rule;
}

const char* RefusalText(files::Refusal refusal, std::size_t guarded) {
  switch (refusal) {
    case files::Refusal::kNone:
      return nullptr;
    case files::Refusal::kLink:
      return "a symbolic link stands under that name; it is not followed";
    case files::Refusal::kDirectory:
      return "Is a directory";
    case files::Refusal::kSpecial:
      return "not a regular file";
    case files::Refusal::kGuarded:
      return guarded == 0 ? "it is the archive under another name"
                          : "it is the list under another name";
    case files::Refusal::kReadOnly:
      return "it is read-only";
    case files::Refusal::kGainedName:
      return "it gained another name while it was opened";
    case files::Refusal::kTakenForAnother:
      return "the file system takes the name for another file's";
  }
  return nullptr;
}

std::string WhyNotCreated(const files::Created& created) {
  if (created.refusal != files::Refusal::kNone)
    return RefusalText(created.refusal, created.guarded);
  // A FIFO that took the name after it was looked at opens without a reader.
  if (created.failed == files::CreateStep::kOpen && created.error == host::kErrorNoReader)
    return "not a regular file";
  return host::Describe(created.error);
}

bool FillMember(Archive& archive, host::FileHandle file, std::int64_t start, std::int64_t end,
                MemberWriteback& writeback, WriteFailure& failure) {
  const auto failed = [&](host::SystemError error, std::string why) {
    failure = WriteFailure{error, std::move(why), false};
    return false;
  };
  const std::int64_t length = end > start ? end - start : 0;
  if (length > 0 && length <= kSmallMember) {
    const auto size = static_cast<std::size_t>(length);
    const std::uint8_t* bytes = nullptr;
    std::size_t got = 0, written = 0;
    if (const host::SystemError error =
            archive.MemberBytes(static_cast<std::uint64_t>(start), size, bytes, got))
      return failed(error, host::Describe(error));
    if (const host::SystemError error = files::WriteAll(file, bytes, got, written))
      return failed(error, host::Describe(error));
    if (got != size) return failed(0, "the archive ended early");
  } else if (length > 0) {
    std::int64_t from = start;
    std::uint64_t copied = 0;
    const host::SystemError error =
        files::CopyBytes(archive.file, &from, file, static_cast<std::uint64_t>(length), copied);
    if (error != 0) return failed(error, host::Describe(error));
    if (copied != static_cast<std::uint64_t>(length)) return failed(0, "the archive ended early");
    writeback.Begin(file);
  }
  // The list vouches for the member once it is put in place (ListWriter::Finish).
  if (const host::SystemError error = files::SettleBeforeClose(file))
    return failed(error, host::Describe(error));
  if (const host::SystemError error = host::Close(file)) {
    failure.closed = true;  // already, should its words find no memory
    failed(error, host::Describe(error));
    failure.closed = true;
    return false;
  }
  return true;
}

Unfinished Unmake(files::Directory& directory, host::FileHandle file, const std::string& spelling) {
  Unfinished left = Unfinished::kNotOurs;
  host::FileStatus made, named;
  const host::SystemError looked = host::StatusOfName(spelling, false, named);
  if (host::StatusOf(file, made) != 0) {
    left = Unfinished::kLeft;
  } else if (looked == host::kErrorNotFound) {
    left = Unfinished::kRemoved;  // someone else took it away: nothing of it is left there
  } else if (looked == 0 && named.kind == host::FileKind::kRegular && named.device == made.device &&
             named.number == made.number) {
    // Removed while still open, so that no other file can have taken its number.
    left = directory.Remove(spelling) == 0 ? Unfinished::kRemoved : Unfinished::kLeft;
  }
  host::CloseQuietly(file);  // its failure is said already
  return left;
}

MemberOutcome WriteMember(Output& out, Archive& archive, std::int32_t index,
                          const format::DirectoryEntry& entry, std::int64_t end,
                          const files::CreateRule& rule, RunFiles& runFiles,
                          MemberWriteback& writeback, std::int64_t whole) {
  const std::string name = format::EntryName(entry);
  if (const char* reason = RefusalReason(name)) {
    Complain(out, "entry %" PRId32 " \"%s\" was not written\n%s", index, Shown(name).c_str(),
             reason);
    return AfterNameRefusal(runFiles.directory, name);
  }
  const files::Created member = files::Create(runFiles.directory, name, rule);
  if (member.refusal == files::Refusal::kTakenForAnother) {
    ComplainTaken(out, archive, index, name, member.spelling, runFiles);
    return MemberOutcome::kFileInTheWay;
  }
  if (member.file == host::kNoFile) {
    const std::string why = WhyNotCreated(member);
    const std::string shown = Shown(files::PcName(member.spelling));
    // A name the file system cannot hold is the member's alone. Any other failure, also one
    // that only looks like it where a file stood under the name (whose bytes a list would vouch
    // for), leaves no list that would vouch for this directory.
    if (member.refusal == files::Refusal::kNone && (!NameRefused(member.error) || member.existed)) {
      // A disk with no room for its file is said as the write that finds no room.
      if (member.error == host::kErrorDiskFull || member.error == host::kErrorQuota)
        FailWrite(out, index, member.spelling, WriteFailure{member.error, why, true},
                  Unfinished::kNotMade, whole);
      Fail(out, kExitNotWritten,
           "%s\nno list was written, so that no archive is built without "
           "it\nmend the cause and unpack again",
           CannotCreate(shown, index, why).c_str());
    }
    Complain(out, "%s", CannotCreate(shown, index, why).c_str());
    return member.refusal == files::Refusal::kNone ? MemberOutcome::kRefused
                                                   : MemberOutcome::kFileInTheWay;
  }
  if (runFiles.directory.Folds())
    runFiles.members.Note(member.spelling, static_cast<std::size_t>(index));
  WriteFailure failure;
  if (!FillMember(archive, member.file, entry.offset, end, writeback, failure))
    FailWrite(out, index, member.spelling, failure,
              failure.closed ? Unfinished::kLeft
                             : Unmake(runFiles.directory, member.file, member.spelling),
              whole);
  return MemberOutcome::kWritten;
}

bool CreateFreshMember(files::Directory& directory, const std::string& name,
                       const files::CreateRule& rule, files::Created& member) {
  return RefusalReason(name) == nullptr && files::CreateFresh(directory, name, rule, member);
}

void FailWrite(Output& out, std::int32_t index, const std::string& spelling,
               const WriteFailure& failure, Unfinished left, std::int64_t whole) {
  const std::string shown = Shown(files::PcName(spelling));
  // The cause where the user can mend it, and what to do.
  const char* remedy = "mend the cause";
  if (failure.error == host::kErrorDiskFull && left == Unfinished::kNotMade) {
    // Out of blocks or of the file system's room for names and files (inodes).
    Complain(out, "the disk has no room for another file at entry %" PRId32 " \"%s\"", index,
             shown.c_str());
    remedy = "make room on the disk";
  } else if (failure.error == host::kErrorDiskFull) {
    Complain(out, "the disk is full at entry %" PRId32 " \"%s\"", index, shown.c_str());
    remedy = "make room on the disk";
  } else if (failure.error == host::kErrorQuota) {
    Complain(out, "your disk quota is used up at entry %" PRId32 " \"%s\"", index, shown.c_str());
    remedy = "free some of your quota";
  } else if (failure.error == host::kErrorTooLarge) {
    Complain(out, "entry %" PRId32 " \"%s\" is larger than the file size limit", index,
             shown.c_str());
    remedy = "lift the file size limit";
  } else {
    Complain(
        out, "%s",
        Joined(Format("cannot write \"%s\" (entry %" PRId32 ")", shown.c_str(), index), failure.why)
            .c_str());
  }
  // Refused members before it were said at their place; they are not counted as whole, and
  // where there were some, the count stands without "the".
  std::string kept;
  if (whole == 0)
    kept = "no member before it was written";
  else if (whole == 1)
    kept = whole == index ? "the member before it is whole" : "1 member before it is whole";
  else
    kept = Format(whole == index ? "the %" PRId64 " members before it are whole"
                                 : "%" PRId64 " members before it are whole",
                  whole);
  switch (left) {
    case Unfinished::kRemoved:
      Complain(out, "%s; its unfinished file was removed", kept.c_str());
      break;
    case Unfinished::kNotMade:
      Complain(out, "%s; its file could not be created", kept.c_str());
      break;
    case Unfinished::kLeft:
      Complain(out, "%s", kept.c_str());
      Complain(out, "its unfinished file \"%s\" could not be removed: delete it", shown.c_str());
      break;
    case Unfinished::kNotOurs:
      Complain(out, "%s", kept.c_str());
      Complain(out, "another file took the name \"%s\" meanwhile, and is kept", shown.c_str());
      break;
  }
  Fail(out, kExitNotWritten, "no %s was written: %s and unpack again", format::kListName.data(),
       remedy);
}

}  // namespace unpacker
