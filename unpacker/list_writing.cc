#include "unpacker/list_writing.h"

#include "files/bare_name.h"
#include "files/safe_create.h"
#include "files/work_file.h"
#include "files/write_all.h"
#include "format/archive_format.h"
#include "format/list_reader.h"
#include "format/name_rules.h"
#include "host/volumes.h"
#include "unpacker/messages.h"
#include "unpacker/unpack_run.h"

namespace unpacker {

using format::kListWorkName;

void ListWriter::Begin(RunFiles& runFiles) {
  // The list's name is checked as every name the run writes: nothing is touched when refused.
  const files::Found old = files::Look(directory_, std::string(format::kListName));
  const std::string oldShown = Shown(old.spelling);
  const char* shown = oldShown.c_str();
  const files::CreateRule rule = runFiles.Rule();
  std::size_t guarded = 0;
  if (old.exists()) {
    const files::Refusal why = files::RefusalOf(old.status, rule, guarded);
    if (const char* refusal = RefusalText(why, guarded))
      Fail(out_, kExitNotWritten, "%s", Joined(Format("cannot create %s", shown), refusal).c_str());
  }
  spelling_ = old.exists() ? host::StoredSpelling(old.spelling) : old.spelling;  // kept
  // What a stopped run left under the work name is its own: it goes first, under exactly that
  // name; a file in another spelling is someone else's and stays. The old list goes only once
  // the new one has begun, so that a failure here leaves it as it was.
  for (const std::string& other : files::OtherSpellings(directory_, kListWorkName))
    Complain(out_, "\"%s\" was left alone\nthe list's work file is %s",
             Shown(files::PcName(other)).c_str(), kListWorkName);
  if (const host::SystemError left = files::RemoveWorkFile(directory_, kListWorkName))
    Fail(out_, kExitNotWritten, "%s",
         Joined(Format("cannot create %s", shown), host::Describe(left)).c_str());
  files::CreateRule workRule = rule;
  workRule.exactName = true;
  const files::Created work = files::Create(directory_, kListWorkName, workRule);
  if (work.file == host::kNoFile)
    Fail(out_, kExitNotWritten, "%s",
         Joined(Format("cannot create %s", shown), WhyNotCreated(work)).c_str());
  file_ = work.file;
  host::FileStatus st;
  if (host::StatusOf(work.file, st) == 0) runFiles.list = files::Identity::Of(st);
  // The old list goes durably before any member is touched: a cut that leaves it beside
  // rewritten members, or an empty file in its place, would vouch for them (host::RemoveDurably).
  if (old.exists()) {
    if (const host::SystemError error = directory_.RemoveDurably(old.spelling)) {
      Abandon();
      Fail(out_, kExitNotWritten, "%s",
           Joined(Format("cannot create %s", shown), host::Describe(error)).c_str());
    }
  }
}

void ListWriter::Put(std::string_view name) {
  pending_ += name;
  pending_ += format::kListLineEnd;
  if (pending_.size() >= kBlock) WriteOut();
}

void ListWriter::WriteOut() {
  std::size_t written = 0;
  if (error_ == 0) error_ = files::WriteAll(file_, pending_.data(), pending_.size(), written);
  pending_.clear();
}

void ListWriter::Withhold(MemberOutcome outcome) {
  if (outcome == MemberOutcome::kFileInTheWay) inTheWay_ = true;
  if (outcome == MemberOutcome::kRunFileName) runFile_ = true;
}

void ListWriter::Finish() {
  if (inTheWay_ || runFile_) {
    Abandon();
    const char* list = format::kListName.data();
    if (inTheWay_) {
      Complain(out_, "no %s was written, as the files above are not those members", list);
      Complain(out_, "they are kept as they were: move them away and unpack again");
    }
    if (runFile_)
      Complain(out_, "no %s was written: a repack would take that file as a member", list);
    return;
  }
  WriteOut();
  files::PutStep failed;
  host::SystemError error = error_;
  if (error != 0) {
    host::CloseQuietly(file_);
    file_ = host::kNoFile;
  } else {
    // The list is the run's commit marker: the members and the list reach the disk before the
    // rename puts it in place, and the rename before the run ends.
    error = files::PutInPlace(directory_, file_, kListWorkName, spelling_,
                              files::Settle::kFileSystem, failed);
  }
  if (error != 0) {
    if (file_ != host::kNoFile) host::CloseQuietly(file_);
    file_ = host::kNoFile;
    // A list already renamed stays: every member it names is whole, only its way to the disk
    // is unsure.
    const bool inPlace = failed == files::PutStep::kFlushMoved ||
                         failed == files::PutStep::kFlushDirectory ||
                         failed == files::PutStep::kClose;
    if (inPlace) {
      Complain(out_, "%s",
               Joined(Format("%s is in place, but %s failed", format::kListName.data(),
                             failed == files::PutStep::kClose ? "closing it" : "flushing it"),
                      host::Describe(error))
                   .c_str());
      Fail(out_, kExitNotWritten,
           "its members are whole; a power cut may yet lose it\n"
           "run sync, or unpack again");
    }
    // A work list left behind goes with the next unpack, before its own.
    host::IgnoreError(directory_.Remove(kListWorkName));
    Fail(
        out_, kExitNotWritten, "%s\nno list was written: mend the cause and unpack again",
        Joined(Format("cannot write %s", format::kListName.data()), host::Describe(error)).c_str());
  }
}

void ListWriter::Abandon() {
  if (file_ == host::kNoFile) return;
  host::CloseQuietly(file_);
  file_ = host::kNoFile;
  host::IgnoreError(directory_.Remove(kListWorkName));  // else the next unpack removes it first
}

}  // namespace unpacker
