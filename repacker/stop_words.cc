#include "repacker/stop_words.h"

#include "dos/file_services.h"
#include "files/bare_name.h"
#include "format/archive_format.h"
#include "host/files.h"
#include "host/process_guard.h"
#include "repacker/repack_run.h"

namespace repacker {
namespace {

using dos::StopAction;

// What a DOS error number means, in a few words.
const char* Meaning(int code) {
  switch (code) {
    case 2: return "file not found";
    case 3: return "path not found";
    case 4: return "too many open files";
    case 5: return "access denied";
    case 6: return "invalid handle";
    case 8: return "not enough memory";
    case 12: return "invalid access";
    case 101: return "disk full";
    case 103: return "file not open";
    case 150: return "the disk is write-protected (a read-only file system)";
    case 154: return "data error (the disk could not be read or written)";
    default: return "general failure";
  }
}

const char* Doing(StopAction action) {
  switch (action) {
    case StopAction::kOpen: return "opening";
    case StopAction::kCreate: return "creating";
    case StopAction::kRead: return "reading";
    case StopAction::kWrite: return "writing";
    case StopAction::kCopy: return "copying";
    case StopAction::kSeek: return "moving in";
    case StopAction::kClose: return "closing";
    case StopAction::kDelete: return "removing";
    case StopAction::kReplace: return "putting the new archive in place of";
    case StopAction::kFlush: return "flushing to the disk";
    default: return "working on";
  }
}

std::string WithCommas(long long n) {
  std::string digits = std::to_string(n), out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

bool ArchiveThere() { return files::Look(std::string(format::kArchiveName), true).exists(); }

// What a stop leaves of the user's archive and of the run's work files, as they are now: the
// driver has removed the new archive if this run made it and did not put it in place.
std::string Kept(const dos::ProgramExit& stop, const RepackRun& run) {
  const std::string archive = stop.cause.file;
  const std::string backup(format::kArchiveBackupName);
  // The last steps come after the rename: the new archive is there.
  const bool replaced = (stop.cause.action == StopAction::kFlush && archive == kArchiveFile) ||
                        (stop.cause.action == StopAction::kDelete && archive != kNewArchiveName) ||
                        (stop.cause.action == StopAction::kClose && archive == kArchiveFile);
  // On FAT the old archive steps aside until the new one is on the disk: a stop after the rename
  // may leave it, and one before it that could not move it back leaves it there alone.
  const bool backupThere = run.oldMovedAside && dos::WorkFileThere(backup);
  if (replaced) {
    // Only the backup's removal failed: the new archive and its entry were on the disk before.
    std::string kept = stop.cause.action == StopAction::kDelete && archive == backup
                           ? "the new Kavlen2.dat is in place"
                           : "the new Kavlen2.dat is in place, but check it (unpack a copy) "
                             "before you rely on it";
    if (backupThere)
      kept += "; the old one is still there as " + backup + ", which the next run removes";
    return kept;
  }
  std::string kept =
      ArchiveThere() ? "the old Kavlen2.dat is kept as it was"
      : backupThere ? "the old Kavlen2.dat is kept as " + backup + ": rename it back to Kavlen2.dat"
                    : "no Kavlen2.dat was made";
  if (run.newArchiveLeft)
    return kept + "; " + kNewArchiveName + " could not be removed: delete it before you run again";
  if (run.newArchive)
    return kept + "; " + kNewArchiveName + " was removed and " + kTempName +
           " goes with the next run";
  return kept + "; the work files left behind go with the next run";
}

std::string Needed(const std::string& file, const RepackRun& run) {
  if (file == kTempName) return WithCommas(format::kCountSize + 17LL * (run.nameCount + 1));
  return run.archiveSize >= 0 ? WithCommas(run.archiveSize) : std::string();
}

std::string FullDisk(const dos::ProgramExit& stop, const RepackRun& run) {
  // A copy's write goes to the new archive, whichever listed file it copies.
  const std::string file = stop.cause.file.empty() || stop.cause.action == StopAction::kCopy
                               ? std::string(kNewArchiveName)
                               : stop.cause.file;
  const std::string needed = Needed(file, run);
  const long long limit = host::FileSizeLimit();
  if (limit >= 0 && run.archiveSize > limit)
    return "a file-size limit (ulimit -f) of " + WithCommas(limit) + " bytes stopped the writing of " +
           file + ", which needs " + needed + " bytes: raise the limit and run again; " + Kept(stop, run);
  std::string text = "the disk is full: " + file;
  if (!needed.empty()) text += " needs " + needed + " bytes on it";
  if (file == kNewArchiveName) text += ", beside the old archive until it replaces it";
  return text + "; make room and run again; " + Kept(stop, run);
}

}  // namespace

std::string StopText(const dos::ProgramExit& stop, const RepackRun& run) {
  const std::string& file = stop.cause.file;
  const bool listed = !file.empty() && file != kListFile && file != kTempName &&
                      file != kNewArchiveName && file != kArchiveFile;
  if (stop.code == dos::kFileNotFound && listed &&
      (stop.cause.action == StopAction::kChanged || stop.cause.action == StopAction::kOpen))
    return "\"" + file + "\" vanished during the run, after the list was checked; put it back "
           "and run again; " + Kept(stop, run);
  switch (stop.cause.action) {
    case StopAction::kMissing:
      return {};
    case StopAction::kBreak:
      return "broken off by Ctrl-C; " + Kept(stop, run);
    case StopAction::kInUse:
      return "another repacker or unpacker is at work in this directory, which it holds locked; "
             "nothing was written: wait for it to end and run again";
    case StopAction::kChanged:
      if (file == kListFile)
        return "filelst.txt changed during the run: it names other files than when it was "
               "checked; run again once nothing changes it; " + Kept(stop, run);
      return "\"" + file + "\" changed during the run (it was written to while it was read, or "
             "its size is no longer the one the new directory holds); leave the listed files "
             "alone while the repacker runs and run again; " + Kept(stop, run);
    case StopAction::kMemory:
      return "there was not enough memory for the run (a limit such as ulimit -v, or a full "
             "machine): free memory or raise the limit and run again; " + Kept(stop, run);
    case StopAction::kCount:
      if (file == kListFile)
        return "filelst.txt names more than 65,534 files, the most an archive holds: take "
               "names out of the list; " + Kept(stop, run);
      return "the listed files add up to more than 2,147,483,647 bytes (2 GiB), the most an "
             "archive's offsets reach: take files out of the list; " + Kept(stop, run);
    default:
      break;
  }
  if (stop.code == 101) return FullDisk(stop, run);
  if (stop.code == 4)
    return "no file handle was free for " + (file.empty() ? std::string("a file") : "\"" + file + "\"") +
           " (too many open files): raise the limit on open files (ulimit -n) or close other "
           "programs, and run again; " + Kept(stop, run);
  if (stop.code == dos::kAccessDenied && (stop.cause.action == StopAction::kCreate ||
                                          stop.cause.action == StopAction::kReplace)) {
    const files::Found archive = files::Look(std::string(format::kArchiveName), true);
    if (archive.exists() && archive.status.readOnly)
      return "Kavlen2.dat is marked read-only, so it cannot be replaced: make it writable and "
             "run again; " + Kept(stop, run);
  }
  // A FIFO or a device under the list's name is refused as the list is opened.
  if (stop.code == dos::kAccessDenied && stop.cause.action == StopAction::kOpen &&
      file == kListFile) {
    const files::Found list = files::Look(file, true);
    if (list.exists() && list.status.kind != host::FileKind::kRegular)
      return "filelst.txt here is no ordinary file, not a list, so nothing was written\n"
             "the list must be a file: put the list in its place and run again";
  }
  // The work file is the run's first: where it cannot be made in a directory the user may not
  // write, nothing of the run is there.
  if (stop.code == dos::kAccessDenied && stop.cause.action == StopAction::kCreate &&
      file == kTempName && !host::MayWriteIn("."))
    return std::string("you may not write in this directory, so nothing was written\n") +
           (ArchiveThere() ? "Kavlen2.dat is kept as it was\n" : "") +
           "make the directory writable (chmod u+w .) or run where you may write";
  if (stop.code == 150)
    return "this directory is on a read-only file system, where nothing can be written: copy it "
           "to a writable disk and run there; " + Kept(stop, run);
  std::string what = file.empty() ? "a file" : "\"" + file + "\"";
  return std::string(Doing(stop.cause.action)) + " " + what + " failed with DOS error " +
         std::to_string(stop.code) + " (" + Meaning(stop.code) + "); " + Kept(stop, run);
}

}  // namespace repacker
