// Before anything is written: the list must be there, and every file it names.
#include "repacker/list_checks.h"

#include <cstdint>
#include <memory>

#include "dos/file_sizes.h"
#include "files/bare_name.h"
#include "format/archive_format.h"
#include "format/name_rules.h"
#include "host/files.h"
#include "repacker/driver.h"
#include "repacker/file_look_ahead.h"
#include "repacker/list_file.h"
#include "repacker/plain_words.h"
#include "repacker/progress_screen.h"
#include "repacker/repack_run.h"
#include "screen/console.h"

namespace repacker {
namespace {

// The game's rule ends the list at a code 26: what stands behind it is read by no pass.
void SayTextAfterEnd(PlainWords& words, std::uint64_t lines) {
  words.SayAtTheEnd("filelst.txt line " + std::to_string(lines + 1) +
                    ": a code 26 (Ctrl-Z) ends the list there");
  words.SayAtTheEnd("the names after it are not packed: remove it if they were meant");
}

using enum dos::StopAction;

constexpr dos::ErrorPlace kIntegrityListOpen{0x0010, 0x0058, kOpen, kListFile};
constexpr dos::ErrorPlace kIntegrityListClose{0x0010, 0x00E1, kClose, kListFile};

}  // namespace

void CheckListPresent(RepackRun& run) {
  if (dos::FileExists(run.directory, std::string(format::kListName))) return;
  ListAbsent();
  // Whatever stands under the list's name that is no file, the screen tells as no list.
  const files::Found there = files::Look(run.directory, std::string(format::kListName), true);
  if (!there.exists()) {
    run.out.Say("there is no filelst.txt in this directory, so nothing was written");
    run.out.Say("run it where the list and its files are (the unpacker writes them)");
  } else {
    run.out.Say(
        std::string("filelst.txt here is ") +
        (there.status.kind == host::FileKind::kDirectory ? "a directory" : "no ordinary file") +
        ", not a list, so nothing was written");
    run.out.Say("the list must be a file: put the list in its place and run again");
  }
  dos::EndProgram(kExitListIncomplete, {dos::StopAction::kMissing, kListFile});
}

void CheckListIntegrity(RepackRun& run) {
  // Wider than the 16 bits of the names it counts, so that 65,536 missing files never read as 0.
  std::uint32_t missing = 0;
  StepBegun(Step::kCheck);
  OpenList(run, kIntegrityListOpen);
  // The names pass creates the temporary file by the case rule, which reads the directory: that
  // reading goes on beside this pass.
  run.directory.LoadAhead();
  // Each file is sized here once, by its status where that tells as much as an open: the
  // offsets pass and the copy take what was seen here instead of looking again.
  run.seenSizes = std::make_unique_for_overwrite<std::uint32_t[]>(kMostSeen);
  run.seenStamps = std::make_unique_for_overwrite<std::uint32_t[]>(kMostSeen);
  run.seenCount = 0;
  FileLookAhead ahead(run.directory, run.listFile, FileLookAhead::Work::kLook);
  ListDigest names;
  // The slips that make a name missing, and the cut names packed all the same: these are told
  // only when the run goes on to pack them.
  ListSlips slips, cutToAFile;
  while (!ListEnded(run)) {
    ReadListName(run);
    const std::string& name = run.listName;
    const format::ListReader::Line& line = run.listReader->LastLine();
    names.Add(name);
    // A line with an LF was written with LF line ends, and where its name is read to 12
    // characters the lines the LF ran into are skipped unseen: it is a slip whatever is there.
    // A listed file under the temporary file's name would be overwritten by the directory and
    // deleted at the end, and the archive or the list would be packed into the archive: none
    // can be used, like a read-only file. A name with a directory or drive part is no file of
    // this directory, and is not looked for at all.
    const bool unusable =
        line.lineFeed ||
        format::ClassifyName(name,
                             format::ListedFileRules(host::kWindowsNameRules) |
                                 format::NameClass::kArchiveName | format::NameClass::kListName |
                                 format::NameClass::kWorkName) != format::NameClass::kOrdinary;
    // The look-ahead is asked for an unusable name all the same, to keep in step with the list.
    if (unusable) ahead.Next(name);
    std::uint32_t stamp = 0;
    const dos::FileSize sized =
        unusable ? dos::FileSize{} : LookAtListed(ahead, run.directory, name, stamp);
    if (unusable || dos::SizeOrStop(sized, name) == -1) {
      ++missing;
      FileMissing(name);
      slips.Add(WhyMissing(run.directory, name, line), line, name);
    } else {
      if (line.cut) cutToAFile.Add(ListSlip::kCutToAFile, line, name);
      if (run.seenCount < kMostSeen) {
        run.seenSizes[run.seenCount] = static_cast<std::uint32_t>(sized.size);
        run.seenStamps[run.seenCount] = stamp;
      }
    }
    // Past the most names the names pass stops.
    if (run.seenCount < kMostSeen) ++run.seenCount;
    screen::CheckBreak();
  }
  ahead.Stop();
  run.checkedNames = names.value();
  const std::uint64_t lines = run.listReader->LastLine().number;
  const bool textAfterEnd = run.listReader->TextAfterEnd();
  CloseList(run, kIntegrityListClose);
  if (missing > 0) {
    slips.SayTo(run.out.Words());
    if (textAfterEnd) SayTextAfterEnd(run.out.Words(), lines);
    const bool archive = dos::FileExists(run.directory, std::string(format::kArchiveName));
    run.out.Say(std::to_string(missing) + " listed file(s) missing: nothing was written" +
                (archive ? ", Kavlen2.dat is kept" : ""));
    MissingFiles(missing);
    dos::EndProgram(kExitListIncomplete, {dos::StopAction::kMissing, {}});
  }
  cutToAFile.SayTo(run.out.Words());
  if (textAfterEnd) SayTextAfterEnd(run.out.Words(), lines);
  if (lines == 0) {
    run.out.Say("warning: filelst.txt names no file; the new Kavlen2.dat has no members");
    run.out.Say("if that was not meant, put the names back into the list and run again");
  }
  StepDone(Step::kCheck, kCheckedAnswer);
}

}  // namespace repacker
