/*
 * Turns a name into an open, empty file, or into the reason there is none. Create first tries
 * CreateFresh; when that declines, it looks the name up, puts the status through Check, removes a
 * link or a file with several names, and opens what is left. A file that was already there passes
 * Check again through its handle before it is truncated. One Created carries the outcome through
 * all steps, so a refusal or failure still tells the spelling and whether something stood there.
 */
#include "files/safe_create.h"

#include "files/bare_name.h"
#include "format/cp437.h"
#include "format/name_rules.h"

namespace files {

Identity Identity::Of(const host::FileStatus& status) {
  return Identity{status.device, status.number, true};
}

bool Identity::Is(const host::FileStatus& status) const {
  // An Identity never filled in matches nothing, not even a status whose device and number are
  // both 0.
  return known && status.device == device && status.number == number;
}

void WrittenFiles::Note(const std::string& spelling, std::size_t number) {
  // The last write wins: noting "A.TXT" for 3 and then "a.txt" for 7 leaves one entry, 7.
  entries_.insert_or_assign(format::FoldTextCase(spelling), static_cast<std::uint32_t>(number));
}

bool WrittenFiles::Find(const std::string& spelling, std::size_t& number) const {
  const auto it = entries_.find(format::FoldTextCase(spelling));
  if (it == entries_.end()) return false;
  number = it->second;
  return true;
}

namespace {

// A link is refused after the open whatever the rule: only one found before it can be replaced.
Refusal Check(const host::FileStatus& status, const CreateRule& rule, bool replaceLinks,
              Created& out) {
  std::size_t& guarded = out.guarded;
  // Tested before the guarded list and the read-only flag: a link that passes is removed, never
  // written through, so neither matters for it.
  if (status.kind == host::FileKind::kLink) return replaceLinks ? Refusal::kNone : Refusal::kLink;
  if (status.kind == host::FileKind::kDirectory) return Refusal::kDirectory;
  if (status.kind != host::FileKind::kRegular) return Refusal::kSpecial;
  // Comes before the read-only test, so a guarded file that is also read-only is reported as
  // guarded, with its index.
  for (std::size_t i = 0; i < rule.guarded.size(); ++i) {
    if (rule.guarded[i].Is(status)) {
      guarded = i;
      return Refusal::kGuarded;
    }
  }
  if (status.readOnly) return Refusal::kReadOnly;
  return Refusal::kNone;
}

Created Failed(Created created, CreateStep step, host::SystemError error) {
  created.failed = step;
  created.error = error;
  return created;
}

// The open file is given back closed, with the reason.
Created Refused(Created created, Refusal refusal) {
  if (created.file != host::kNoFile) host::CloseQuietly(created.file);
  created.file = host::kNoFile;
  created.refusal = refusal;
  return created;
}

}  // namespace

Refusal RefusalOf(const host::FileStatus& status, const CreateRule& rule, std::size_t& guarded) {
  Created out;
  const Refusal refusal = Check(status, rule, rule.replaceLinks, out);
  // Stays 0 unless the refusal is kGuarded, so 0 alone does not mean the first guarded file.
  guarded = out.guarded;
  return refusal;
}

bool CreateFresh(Directory& directory, const std::string& name, const CreateRule& rule,
                 Created& out) {
  out = Created{};
  const unsigned access = rule.readToo ? host::kRead | host::kWrite : host::kWrite;
  const std::string spelled = HostName(name);
  if (!directory.HoldsNoSpelling(spelled)) return false;
  const unsigned flags =
      access | host::kNoFollow | host::kNonBlocking | host::kCreate | host::kExclusive;
  if (directory.Open(spelled.c_str(), flags, out.file) != 0) {
    out.file = host::kNoFile;
    return false;
  }
  out.spelling = spelled;
  return true;
}

Created Create(Directory& directory, const std::string& name, const CreateRule& rule) {
  Created out;
  const unsigned access = rule.readToo ? host::kRead | host::kWrite : host::kWrite;
  // Whatever stands under the name after all, or any other failure of the fresh create, the
  // careful way below meets again at its own step.
  if (CreateFresh(directory, name, rule, out)) return out;
  Found found;
  // Where names fold, even an exact name goes through Look, since its own spelling may reach an
  // entry listed under another.
  if (rule.exactName && !directory.Folds()) {
    found.spelling = HostName(name);
    found.error = host::StatusOfName(found.spelling, false, found.status);
  } else {
    found = Look(directory, name, false, false);
  }
  out.spelling = found.spelling;
  bool exists = found.exists();
  out.existed = exists;
  if (exists) {
    const Refusal refusal = Check(found.status, rule, rule.replaceLinks, out);
    if (refusal != Refusal::kNone) return Refused(out, refusal);
    // Removing drops this name only; the file's other names keep their bytes. With exists now
    // false, the open below creates exclusively, while out.existed stays true.
    if (found.status.kind == host::FileKind::kLink || found.status.links > 1) {
      if (const host::SystemError error = directory.Remove(out.spelling))
        return Failed(out, CreateStep::kRemove, error);
      exists = false;
    }
  }
  // Without kCreate, a file that vanished since the look makes the open fail instead of being made
  // anew.
  const unsigned flags = access | host::kNoFollow | host::kNonBlocking |
                         (exists ? 0 : host::kCreate | host::kExclusive);
  if (const host::SystemError error = directory.Open(out.spelling.c_str(), flags, out.file)) {
    if (!exists && error == host::kErrorExists) return Refused(out, Refusal::kTakenForAnother);
    return Failed(out, CreateStep::kOpen, error);
  }
  if (exists) {
    // A file this open created itself, exclusively, is nobody else's; any other is looked at
    // again, as opened, before it loses its bytes.
    host::FileStatus status;
    if (const host::SystemError error = host::StatusOf(out.file, status)) {
      host::CloseQuietly(out.file);
      out.file = host::kNoFile;
      return Failed(out, CreateStep::kStatus, error);
    }
    // Links are refused here even under replaceLinks, as the removal step is already past.
    const Refusal refusal = Check(status, rule, false, out);
    if (refusal != Refusal::kNone) return Refused(out, refusal);
    if (status.links > 1) return Refused(out, Refusal::kGainedName);
    if (const host::SystemError error = host::Truncate(out.file, 0)) {
      host::CloseQuietly(out.file);
      out.file = host::kNoFile;
      return Failed(out, CreateStep::kTruncate, error);
    }
  }
  return out;
}

}  // namespace files
