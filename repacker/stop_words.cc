#include "repacker/stop_words.h"

#include <optional>
#include <vector>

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
    case dos::kFileNotFound:
      return "file not found";
    case dos::kPathNotFound:
      return "path not found";
    case dos::kTooManyOpenFiles:
      return "too many open files";
    case dos::kAccessDenied:
      return "access denied";
    case dos::kInvalidHandle:
      return "invalid handle";
    case dos::kNotEnoughMemory:
      return "not enough memory";
    case dos::kInvalidAccess:
      return "invalid access";
    case dos::kDiskFull:
      return "disk full";
    case dos::kFileNotOpen:
      return "file not open";
    case dos::kWriteProtected:
      return "the disk is write-protected (a read-only file system)";
    case dos::kDataError:
      return "data error (the disk could not be read or written)";
    default:
      return "general failure";
  }
}

const char* Doing(StopAction action) {
  switch (action) {
    case StopAction::kOpen:
      return "opening";
    case StopAction::kCreate:
      return "creating";
    case StopAction::kRead:
      return "reading";
    case StopAction::kWrite:
      return "writing";
    case StopAction::kCopy:
      return "copying";
    case StopAction::kSeek:
      return "moving in";
    case StopAction::kClose:
      return "closing";
    case StopAction::kDelete:
      return "removing";
    case StopAction::kReplace:
      return "putting the new archive in place of";
    case StopAction::kFlush:
      return "flushing to the disk";
    default:
      return "working on";
  }
}

// Takes a number of 0 or more; a minus sign would be counted as a digit. FullDisk and Needed test
// for negative sizes before they call it.
std::string WithCommas(long long n) {
  std::string digits = std::to_string(n), out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A comma goes in where the digits still to come are a multiple of three. 2147483647 has ten
    // digits, so commas fall before the 2nd, 5th and 8th: 2,147,483,647. The test i > 0 keeps
    // 123456 from starting with one.
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

// What a line holds beside "repacker: " in 80 columns.
constexpr std::size_t kLineRoom = 70;

bool ArchiveThere(files::Directory& directory) {
  return files::Look(directory, std::string(format::kArchiveName), true).exists();
}

// Whether the work file under exactly `name` is still the one this run made, whose stamp `made`
// was taken as it was created: another file there now is not the run's to tell of.
bool StillOwn(const char* name, const std::optional<dos::FileStamp>& made) {
  host::FileStatus status;
  return made && host::StatusOfName(files::HostName(name), false, status) == 0 &&
         status.device == made->device && status.number == made->number;
}

// The lines of a stop: what went wrong, what is left of the user's archive and of the run's
// work files, and what to do; each part one line or a few, none said twice.
struct Said {
  std::string cause;
  std::vector<std::string> kept;
  std::vector<std::string> todo;

  std::string Text() const {
    std::string text = cause;
    for (const std::vector<std::string>* part : {&kept, &todo})
      for (const std::string& line : *part) text += "\n" + line;
    return text;
  }
};

// What a stop leaves of the user's archive and of the run's work files, as they are now: the
// driver has removed the new archive if this run made it and did not put it in place, and on a
// full disk the temporary file. Only what is there is named.
void Kept(const dos::ProgramExit& stop, RepackRun& run, Said& said) {
  const std::string backup(format::kArchiveBackupName);
  const bool replaced = dos::NewArchiveInPlace(stop.cause.step);
  // On FAT the old archive steps aside until the new one is on the disk: a stop after the rename
  // may leave it, and one before it that could not move it back leaves it there alone.
  const bool backupThere = run.oldMovedAside && dos::WorkFileThere(backup);
  // What to do about what is left comes before the stop's own advice.
  std::vector<std::string> todo;
  if (replaced) {
    said.kept.push_back("the new Kavlen2.dat is in place");
    if (backupThere)
      said.kept.push_back("the old one stays as " + backup + " until the next run removes it");
    // Only the backup's removal failed: the new archive and its entry were on the disk before.
    if (stop.cause.step != dos::ReplaceStep::kRemoveBackup)
      todo.push_back("check it (unpack a copy) before you rely on it");
  } else if (ArchiveThere(run.directory)) {
    said.kept.push_back("the old Kavlen2.dat is kept as it was");
  } else if (backupThere) {
    said.kept.push_back("the old Kavlen2.dat is kept as " + backup);
    todo.push_back("rename " + backup + " back to Kavlen2.dat");
  } else {
    said.kept.push_back("no Kavlen2.dat was made");
  }
  const std::string newName(kNewArchiveName), tempName(kTempName);
  // The temporary file is named only while it is the one this run made.
  const bool tempLeft = !run.tempRemoved && StillOwn(kTempName, run.temp);
  const bool newRemoved = run.newArchive && !run.newArchiveLeft;
  std::vector<std::string> work;
  if (run.newArchiveLeft) {
    work.push_back(newName + " could not be removed");
    todo.insert(todo.begin(), "delete " + newName + " before you run again");
  }
  if (newRemoved && run.tempRemoved) {
    work.push_back(newName + " and " + tempName + " were removed");
  } else {
    if (newRemoved) work.push_back(newName + " was removed");
    if (run.tempRemoved) work.push_back(tempName + " was removed");
  }
  if (tempLeft) work.push_back(tempName + " goes with the next repack");
  // One line while the parts fit beside the program's name in 80 columns.
  std::string joined;
  for (const std::string& part : work) {
    if (!joined.empty() && joined.size() + 2 + part.size() > kLineRoom) {
      said.kept.push_back(joined);
      joined.clear();
    }
    joined += (joined.empty() ? "" : "; ") + part;
  }
  if (!joined.empty()) said.kept.push_back(joined);
  said.todo.insert(said.todo.begin(), todo.begin(), todo.end());
}

// The work file's size follows from the name count: 17 bytes for each name and for one entry more,
// after the count itself. Three names need kCountSize + 68. For any other file the answer is the
// new archive's size, or an empty string while archiveSize is still -1; FullDisk then leaves the
// size out.
std::string Needed(const std::string& file, const RepackRun& run) {
  if (file == kTempName) return WithCommas(format::kCountSize + 17LL * (run.nameCount + 1));
  return run.archiveSize >= 0 ? WithCommas(run.archiveSize) : std::string();
}

void FullDisk(const dos::ProgramExit& stop, RepackRun& run, Said& said) {
  // A copy's write goes to the new archive, whichever listed file it copies.
  const std::string file = stop.cause.file.empty() || stop.cause.action == StopAction::kCopy
                               ? std::string(kNewArchiveName)
                               : stop.cause.file;
  const std::string needed = Needed(file, run);
  const long long limit = host::FileSizeLimit();
  if (limit >= 0 && run.archiveSize > limit) {
    said.cause = "a file-size limit (ulimit -f) stopped the writing of " + file + "\nit needs " +
                 needed + " bytes, and the limit is " + WithCommas(limit);
    said.todo.push_back("raise the limit and run again");
  } else {
    said.cause = "the disk is full: " + file;
    if (!needed.empty()) said.cause += " needs " + needed + " bytes on it";
    // The old archive stays on the disk until the new one is whole.
    if (file == kNewArchiveName && ArchiveThere(run.directory))
      said.cause += ",\nbeside the old Kavlen2.dat until it replaces it";
    said.todo.push_back("make room and run again");
  }
  Kept(stop, run, said);
}

// The words of a stop, by its cause; `said.cause` empty where the stop says nothing more than
// the lines it noted as it came.
void Words(const dos::ProgramExit& stop, RepackRun& run, Said& said) {
  const std::string& file = stop.cause.file;
  const bool listed = !file.empty() && file != kListFile && file != kTempName &&
                      file != kNewArchiveName && file != kArchiveFile;
  const auto stopped = [&](std::string cause, std::string todo) {
    said.cause = std::move(cause);
    if (!todo.empty()) said.todo.push_back(std::move(todo));
    Kept(stop, run, said);
  };
  if (stop.code == dos::kFileNotFound && listed &&
      (stop.cause.action == StopAction::kChanged || stop.cause.action == StopAction::kOpen))
    return stopped("\"" + file + "\" vanished during the run, after the list was checked",
                   "put it back and run again");
  // The lines of the recovery said what it left and what to do.
  if (run.recoveryFailed) return;
  switch (stop.cause.action) {
    case StopAction::kMissing:
      return;
    case StopAction::kBreak:
      return stopped("broken off by Ctrl-C", {});
    case StopAction::kInUse:
      said.cause =
          "another repacker or unpacker is at work in this directory\n"
          "it holds the directory locked; nothing was written";
      said.todo.push_back("wait for it to end and run again");
      return;
    case StopAction::kChanged:
      if (file == kListFile)
        return stopped("filelst.txt changed during the run: it now names other files",
                       "run again once nothing changes it");
      return stopped("\"" + file +
                         "\" changed after the repacker looked at it:\n"
                         "it was written to, moved, removed or given other permissions",
                     "leave the listed files alone while the repacker runs, and run again");
    case StopAction::kMemory:
      return stopped("there was not enough memory for the run (a limit, or a full machine)",
                     "free memory or raise the limit (ulimit -v) and run again");
    case StopAction::kCount:
      if (file == kListFile)
        return stopped("filelst.txt names more than 65,534 files, the most an archive holds",
                       "take names out of the list and run again");
      return stopped(
          "the listed files add up to more than 2,147,483,647 bytes (2 GiB),\n"
          "the most an archive's offsets reach",
          "take files out of the list and run again");
    default:
      break;
  }
  if (stop.code == dos::kDiskFull) return FullDisk(stop, run, said);
  if (stop.code == dos::kTooManyOpenFiles)
    return stopped("no file handle was free for " +
                       (file.empty() ? std::string("a file") : "\"" + file + "\"") +
                       " (too many open files)",
                   "raise the limit (ulimit -n) or close other programs, and run again");
  if (stop.code == dos::kAccessDenied &&
      (stop.cause.action == StopAction::kCreate || stop.cause.action == StopAction::kReplace)) {
    const files::Found archive =
        files::Look(run.directory, std::string(format::kArchiveName), true);
    if (archive.exists() && archive.status.readOnly)
      return stopped("Kavlen2.dat is marked read-only, so it cannot be replaced",
                     "make it writable and run again");
  }
  // A FIFO or a device under the list's name is refused as the list is opened.
  if (stop.code == dos::kAccessDenied && stop.cause.action == StopAction::kOpen &&
      file == kListFile) {
    const files::Found list = files::Look(run.directory, file, true);
    if (list.exists() && list.status.kind != host::FileKind::kRegular) {
      said.cause = "filelst.txt here is no ordinary file, not a list\nnothing was written";
      said.todo.push_back("the list must be a file: put the list in its place and run again");
      return;
    }
  }
  // The work file is the run's first: where it cannot be made in a directory the user may not
  // write, nothing of the run is there.
  if (stop.code == dos::kAccessDenied && stop.cause.action == StopAction::kCreate &&
      file == kTempName && !host::MayWriteIn(".")) {
    said.cause = "you may not write in this directory, so nothing was written";
    if (ArchiveThere(run.directory)) said.kept.push_back("Kavlen2.dat is kept as it was");
    said.todo.push_back("run where you may write, or have this directory made writable for you");
    return;
  }
  if (stop.code == dos::kWriteProtected)
    return stopped("this directory is on a read-only file system: nothing can be written",
                   "copy it to a writable disk and run there");
  const std::string what = file.empty() ? "a file" : "\"" + file + "\"";
  stopped(std::string(Doing(stop.cause.action)) + " " + what + " failed:\nDOS error " +
              std::to_string(stop.code) + " (" + Meaning(stop.code) + ")",
          {});
}

}  // namespace

std::string StopText(const dos::ProgramExit& stop, RepackRun& run) {
  Said said;
  Words(stop, run, said);
  return said.cause.empty() ? std::string() : said.Text();
}

}  // namespace repacker
