// The plain lines of every way a run stops: each within 80 columns, each said once, and no word
// of an archive or a work file that is not there.
#include "repacker/stop_words.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dos/error_stop.h"
#include "dos/file_services.h"
#include "repacker/plain_words.h"
#include "repacker/repack_run.h"
#include "tests/support/repacker_steps.h"

namespace {

using dos::StopAction;

class StopWordsTest : public testing_support::RepackerSteps {
 protected:
  // The stop's text as standard error shows it, line by line, "repacker: " in front.
  std::vector<std::string> Lines(const dos::ProgramExit& stop) {
    const std::string text = repacker::StopText(stop, *run_);
    if (text.empty()) return {};
    repacker::PlainWords words;
    words.SayAtTheEnd(text);
    return testing_support::SaidLines(words);
  }
  // A work file made as the run makes it, its stamp taken.
  dos::FileStamp Made(const char* name) {
    dos::Handle file = dos::kNoHandle;
    EXPECT_EQ(dos::CreateWorkFile(directory(), name, file), 0);
    dos::FileStamp stamp;
    EXPECT_EQ(dos::Stamp(file, stamp), 0);
    EXPECT_EQ(dos::Close(file), 0);
    return stamp;
  }
  static std::string Joined(const std::vector<std::string>& lines) {
    std::string all;
    for (const std::string& line : lines) all += line + "\n";
    return all;
  }
};

// Every stop kind with the longest names and numbers it can meet.
const dos::ProgramExit kStops[] = {
    {2, {}, {StopAction::kOpen, "ABCDEFGH.SHP"}},  // a listed file vanished
    {2, {}, {StopAction::kChanged, "ABCDEFGH.SHP"}},
    {255, {}, {StopAction::kBreak, {}}},
    {5, {}, {StopAction::kInUse, {}}},
    {100, {}, {StopAction::kChanged, "filelst.txt"}},
    {100, {}, {StopAction::kChanged, "ABCDEFGH.SHP"}},
    {8, {}, {StopAction::kMemory, {}}},
    {215, {}, {StopAction::kCount, "filelst.txt"}},
    {215, {}, {StopAction::kCount, {}}},
    {101, {}, {StopAction::kWrite, "$Kavlen2.dat.new"}},
    {101, {}, {StopAction::kCopy, "ABCDEFGH.SHP"}},
    {101, {}, {StopAction::kWrite, "$Kavlen2.tmp"}},
    {4, {}, {StopAction::kOpen, "ABCDEFGH.SHP"}},
    {5, {}, {StopAction::kCreate, "$Kavlen2.dat.new"}},
    {150, {}, {StopAction::kWrite, "$Kavlen2.tmp"}},
    {154, {}, {StopAction::kReplace, "Kavlen2.dat"}},
    {154, {}, {StopAction::kFlush, "Kavlen2.dat"}},
    {154, {}, {StopAction::kDelete, "$Kavlen2.dat.old"}},
    {162, {}, {StopAction::kSeek, "ABCDEFGH.SHP"}},
    {3, {}, {StopAction::kNone, {}}},
};

// Before the run made anything, where there is no archive: no word of an old archive or of work
// files; with everything a run can leave (the old archive aside under its backup's name, the new
// one not removable, the temporary file), each line fits and none is said twice.
TEST_F(StopWordsTest, EveryStopFitsEightyColumnsAndNamesOnlyWhatIsThere) {
  for (const dos::ProgramExit& stop : kStops) {
    SCOPED_TRACE(std::to_string(stop.code) + " " + stop.cause.file);
    run_.emplace();
    const std::vector<std::string> early = Lines(stop);
    ASSERT_FALSE(early.empty());
    const std::string said = Joined(early);
    for (const char* absent : {"the old", "was removed", "goes with the next repack", "beside"})
      EXPECT_EQ(said.find(absent), std::string::npos) << said;
    for (const std::string& line : early) EXPECT_LE(line.size(), 80u) << line;

    dir_.Write("$Kavlen2.dat.old", "the old archive");
    run_->oldMovedAside = true;
    run_->newArchive = Made("$Kavlen2.dat.new");
    run_->newArchiveLeft = true;
    run_->temp = Made("$Kavlen2.tmp");
    run_->nameCount = 65534;
    run_->archiveSize = 2147483647;
    const std::vector<std::string> late = Lines(stop);
    for (std::size_t i = 0; i < late.size(); ++i) {
      EXPECT_LE(late[i].size(), 80u) << late[i];
      EXPECT_TRUE(late[i].starts_with("repacker: ")) << late[i];
      for (std::size_t j = 0; j < i; ++j) EXPECT_NE(late[i], late[j]);
    }
    const std::string all = Joined(late);
    if (stop.cause.action == StopAction::kInUse) {
      EXPECT_EQ(all.find("$Kavlen2"), std::string::npos) << all;  // nothing of the run is there
    } else {
      EXPECT_NE(all.find("$Kavlen2.dat.new could not be removed"), std::string::npos) << all;
      EXPECT_NE(all.find("delete $Kavlen2.dat.new before you run again"), std::string::npos) << all;
      EXPECT_NE(all.find("$Kavlen2.tmp goes with the next repack"), std::string::npos) << all;
    }
    for (const char* name : {"$Kavlen2.dat.old", "$Kavlen2.dat.new", "$Kavlen2.tmp"})
      testing_support::RemoveFile(name);
  }
}

// A full disk beside an old archive says so; without one it names none.
TEST_F(StopWordsTest, AFullDiskNamesTheOldArchiveOnlyWhereItIs) {
  const dos::ProgramExit full{101, {}, {StopAction::kWrite, "$Kavlen2.dat.new"}};
  run_->archiveSize = 102438;
  EXPECT_EQ(Joined(Lines(full)),
            "repacker: the disk is full: $Kavlen2.dat.new needs 102,438 bytes on it\n"
            "repacker: no Kavlen2.dat was made\n"
            "repacker: make room and run again\n");
  dir_.Write("Kavlen2.dat", kOld);
  EXPECT_EQ(Joined(Lines(full)),
            "repacker: the disk is full: $Kavlen2.dat.new needs 102,438 bytes on it,\n"
            "repacker: beside the old Kavlen2.dat until it replaces it\n"
            "repacker: the old Kavlen2.dat is kept as it was\n"
            "repacker: make room and run again\n");
}

// On a full disk the temporary file goes while it is the one the run made; another file put
// under its name since stays, and so does the run's own on any other stop.
TEST_F(StopWordsTest, AFullDiskRemovesTheRunsOwnTemporaryFileOnly) {
  const dos::ProgramExit full{101, {}, {StopAction::kWrite, "$Kavlen2.tmp"}};
  const dos::ProgramExit other{154, {}, {StopAction::kWrite, "$Kavlen2.tmp"}};
  struct Case {
    const char* what;
    bool replaced;  // another file stands under the name when the run stops
    const dos::ProgramExit& stop;
    bool removed;
    const char* said;  // of the temporary file
  } cases[] = {
      {"the run's own, disk full", false, full, true, "$Kavlen2.tmp was removed"},
      {"another file, disk full", true, full, false, nullptr},
      {"the run's own, another stop", false, other, false,
       "$Kavlen2.tmp goes with the next repack"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    run_.emplace();
    TwoFiles();
    ASSERT_EQ(RunStep(CheckedHeader).code, 0);
    ASSERT_TRUE(run_->temp);
    if (c.replaced) {
      dir_.Write("$Kavlen2.tmp.x", "someone's");
      ASSERT_TRUE(testing_support::RenameFile("$Kavlen2.tmp.x", "$Kavlen2.tmp"));
    }
    run_->EndStopped(c.stop.code == dos::kDiskFull);
    EXPECT_EQ(dir_.Has("$Kavlen2.tmp"), !c.removed);
    if (c.replaced) {
      EXPECT_EQ(dir_.Read("$Kavlen2.tmp"), "someone's");
    }
    const std::string all = Joined(Lines(c.stop));
    EXPECT_NE(all.find("repacker: the old Kavlen2.dat is kept as it was\n"), std::string::npos);
    if (c.said) {
      EXPECT_NE(all.find("repacker: " + std::string(c.said) + "\n"), std::string::npos) << all;
    }
    for (const std::string word : {"was removed", "goes with the next repack"}) {
      if (c.said == nullptr || std::string(c.said).find(word) == std::string::npos) {
        EXPECT_EQ(all.find(word), std::string::npos) << all;
      }
    }
    EXPECT_EQ(dir_.Read("Kavlen2.dat"), kOld);
    testing_support::RemoveFile("$Kavlen2.tmp");
  }
}

// What a stop in the replace keeps of the archive follows the step it came in, whatever file and
// action it names: before the rename the old archive stays; from the rename's flush on the new
// one is in place, to be checked unless only the backup's removal was left.
TEST_F(StopWordsTest, TheReplacesStepDecidesWhichArchiveIsKept) {
  using dos::ReplaceStep;
  const std::string oldKept = "repacker: the old Kavlen2.dat is kept as it was\n";
  const std::string newKept = "repacker: the new Kavlen2.dat is in place\n";
  const std::string check = "repacker: check it (unpack a copy) before you rely on it\n";
  struct Case {
    StopAction action;
    const char* file;
    ReplaceStep step;
    std::string kept;
  } cases[] = {
      {StopAction::kFlush, "$Kavlen2.dat.new", ReplaceStep::kFlush, oldKept},
      {StopAction::kReplace, "Kavlen2.dat", ReplaceStep::kRename, oldKept},
      // A flush of the archive's name or a removal outside the replace keeps the old one.
      {StopAction::kFlush, "Kavlen2.dat", ReplaceStep::kNone, oldKept},
      {StopAction::kDelete, "$Kavlen2.tmp", ReplaceStep::kNone, oldKept},
      {StopAction::kFlush, "Kavlen2.dat", ReplaceStep::kFlushMoved, newKept + check},
      {StopAction::kFlush, "Kavlen2.dat", ReplaceStep::kFlushDirectory, newKept + check},
      {StopAction::kClose, "Kavlen2.dat", ReplaceStep::kClose, newKept + check},
      {StopAction::kDelete, "$Kavlen2.tmp", ReplaceStep::kRemoveTemp, newKept + check},
      {StopAction::kDelete, "$Kavlen2.dat.old", ReplaceStep::kRemoveBackup, newKept},
  };
  dir_.Write("Kavlen2.dat", kOld);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " step " + std::to_string(static_cast<int>(c.step)));
    const std::string all = Joined(Lines({154, {}, {c.action, c.file, c.step}}));
    EXPECT_TRUE(all.ends_with("(data error (the disk could not be read or written))\n" + c.kept))
        << all;
  }
}

// After a recovery that failed, its own lines say what is kept and what to do: the stop adds
// nothing, least of all work files that are not there.
TEST_F(StopWordsTest, ARecoveryThatFailedIsNotSaidAgain) {
  run_->recoveryFailed = true;
  EXPECT_EQ(repacker::StopText({5, {}, {StopAction::kReplace, "Kavlen2.dat"}}, *run_), "");
}

}  // namespace
