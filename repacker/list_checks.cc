// Before anything is written: the list must be there, and every file it names.
#include "repacker/list_checks.h"

#include <cstdint>

#include "files/name_index.h"
#include "format/archive_format.h"
#include "format/name_rules.h"
#include "host/files.h"
#include "repacker/driver.h"
#include "repacker/file_look_ahead.h"
#include "repacker/list_file.h"
#include "repacker/progress_screen.h"
#include "repacker/plain_words.h"
#include "repacker/repack_run.h"
#include "screen/console.h"
#include "dos/file_sizes.h"

namespace repacker {
namespace {

using enum dos::StopAction;

constexpr dos::ErrorPlace kIntegrityListOpen{0x0010, 0x0058, kOpen, kListFile};
constexpr dos::ErrorPlace kIntegrityListClose{0x0010, 0x00E1, kClose, kListFile};

}  // namespace

void CheckListPresent(RepackRun& run) {
  if (dos::FileExists(std::string(format::kListName))) return;
  ListAbsent();
  run.words.SayAtTheEnd("there is no filelst.txt in this directory, so nothing was written; "
                        "run the repacker in the directory that holds the list and the files it "
                        "names (the unpacker writes them)");
  dos::EndProgram(kExitListIncomplete, {dos::StopAction::kMissing, kListFile});
}

void CheckListIntegrity(RepackRun& run) {
  // Wider than the 16 bits of the names it counts, so that 65,536 missing files never read as 0.
  std::uint32_t missing = 0;
  StepBegun(Step::kCheck);
  OpenList(run, kIntegrityListOpen);
  // The names pass creates the temporary file by the case rule, which reads the directory: that
  // reading goes on beside this pass.
  files::CurrentDirectoryNames().LoadAhead();
  FileLookAhead ahead(run.listFile, FileLookAhead::Work::kSize);
  ListDigest names;
  while (!ListEnded(run)) {
    ReadListName(run);
    const std::string& name = run.listName;
    names.Add(name);
    // A listed file under the temporary file's name would be overwritten by the directory and
    // deleted at the end: it cannot be used, like a read-only one. A name with a directory or
    // drive part is no file of this directory, and is not looked for at all. The look-ahead is
    // asked for such names all the same, to keep in step with the list.
    const bool unusable = format::ClassifyName(name, format::ListedFileRules(host::kWindowsNameRules) |
                                                         format::NameClass::kWorkName) !=
                          format::NameClass::kOrdinary;
    if (unusable) ahead.Next(name);
    if (unusable || dos::SizeOrStop(SizeOfListed(ahead, name), name) == -1) {
      ++missing;
      FileMissing(name);
      const format::ListReader::Line& line = run.listReader->LastLine();
      run.words.SayAtTheEnd(MissingText(WhyMissing(name, line), line.number, name));
    }
    screen::CheckBreak();
  }
  ahead.Stop();
  run.checkedNames = names.value();
  const std::uint64_t lines = run.listReader->LastLine().number;
  CloseList(run, kIntegrityListClose);
  if (missing > 0) {
    const bool archive = dos::FileExists(std::string(format::kArchiveName));
    run.words.SayAtTheEnd(std::to_string(missing) +
                          " listed file(s) missing, so nothing was written" +
                          (archive ? " and Kavlen2.dat is kept as it was" : "") +
                          "; mend the lines above and run again");
    MissingFiles(missing);
    dos::EndProgram(kExitListIncomplete, {dos::StopAction::kMissing, {}});
  }
  if (lines == 0)
    run.words.SayAtTheEnd("warning: filelst.txt names no file, so the new Kavlen2.dat holds no "
                          "members; if that was not meant, put the names back into the list and "
                          "run again");
  StepDone(Step::kCheck, kCheckedAnswer);
}

}  // namespace repacker
