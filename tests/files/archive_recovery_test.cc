// The archive a cut-off replace left under a work name, put back in place from what such a cut
// can leave and nothing else; and the rule by which an archive counts as complete. Run on the
// test's own file system and once more as on FAT (tests/CMakeLists.txt), where a rename over a
// file is no single step and an empty or damaged archive may be a cut's.
#include "files/archive_recovery.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "files/name_index.h"
#include "host/files.h"
#include "host/volumes.h"
#include "tests/support/in_scratch_dir.h"
#include "tests/support/test_support.h"

namespace {

using Outcome = files::Recovery::Outcome;
using testing_support::BuildArchive;
using testing_support::Le32;
using testing_support::RawEntry;

class ArchiveRecoveryTest : public testing_support::InScratchDir {
 protected:
  // Whether a rename over a file is one step where the test runs.
  bool OneStep() {
    dir_.Write("probe", "");
    host::FileHandle file = host::kNoFile;
    EXPECT_EQ(host::Open("probe", host::kRead, file), 0);
    const bool oneStep = host::RenamesOverInOneStep(file);
    host::CloseQuietly(file);
    testing_support::RemoveFile(dir_ / "probe");
    return oneStep;
  }
};

const std::string kOld = BuildArchive({{"OLD.SHP", "the old member"}, {"EMPTY", ""}});
const std::string kNew = BuildArchive({{"NEW.SHP", "the new member, longer"}});

// An archive by hand: the count, the entries, the data.
std::string Archive(std::uint32_t count, const std::vector<std::string>& entries,
                    const std::string& data) {
  std::string bytes = Le32(count);
  for (const std::string& entry : entries) bytes += entry;
  return bytes + data;
}

// kOld as other tools may lay it out, which the unpacker reads all the same.
const std::string kWithTrailingByte = kOld + "x";
const std::string kNamedClosingEntry = Archive(
    3, {RawEntry(55, "OLD.SHP"), RawEntry(69, "EMPTY"), RawEntry(69, "END")}, "the old member");
const std::string kPaddedDirectory =
    Archive(3, {RawEntry(59, "OLD.SHP"), RawEntry(73, "EMPTY"), RawEntry(73, "")},
            std::string(4, '\0') + "the old member");

// The run is on the file system it was started for: the FAT run's preload took.
TEST_F(ArchiveRecoveryTest, RunsOnTheFileSystemItWasStartedFor) {
  EXPECT_EQ(OneStep(), std::getenv("KAVLEN_EXPECT_FAT") == nullptr);
}

TEST_F(ArchiveRecoveryTest, AnArchiveIsCompleteOnlyAsTheRepackerBuildsIt) {
  const std::string two = "ab";  // the data of two members of one byte
  const std::uint32_t first = 4 + 17 * 3;
  const struct {
    const char* what;
    std::string bytes;
    bool complete;
  } cases[] = {
      {"two members",
       Archive(3, {RawEntry(first, "A"), RawEntry(first + 1, "B"), RawEntry(first + 2, "")}, two),
       true},
      {"no member", BuildArchive({}), true},
      {"empty members", BuildArchive({{"A", ""}, {"B", ""}}), true},
      {"a byte short", kOld.substr(0, kOld.size() - 1), false},
      {"a byte too many", kWithTrailingByte, false},
      {"a name in the closing entry", kNamedClosingEntry, false},
      {"4 bytes after the directory", kPaddedDirectory, false},
      {"the directory cut", kOld.substr(0, 4 + 17), false},
      {"the count alone", Le32(1), false},
      {"no count", "", false},
      {"a count of 0", Archive(0, {}, ""), false},
      {"a count past the end",
       Archive(4, {RawEntry(first, "A"), RawEntry(first + 1, "B"), RawEntry(first + 2, "")}, two),
       false},
      {"the first member away from the directory's end",
       Archive(3, {RawEntry(first + 1, "A"), RawEntry(first + 1, "B"), RawEntry(first + 2, "")},
               two),
       false},
      {"an offset going back",
       Archive(4,
               {RawEntry(first + 17, "A"), RawEntry(first + 19, "B"), RawEntry(first + 18, "C"),
                RawEntry(first + 20, "")},
               "abc"),
       false},
      {"the closing offset short of the end",
       Archive(3, {RawEntry(first, "A"), RawEntry(first + 1, "B"), RawEntry(first + 1, "")}, two),
       false},
      {"a name without its zero byte",
       Archive(
           3, {RawEntry(first, "A"), RawEntry(first + 1, "BCDEFGHIJKLMN"), RawEntry(first + 2, "")},
           two),
       false},
  };
  for (const auto& c : cases) {
    dir_.Write("Kavlen2.dat", c.bytes);
    EXPECT_EQ(files::IsCompleteArchive(directory(), "Kavlen2.dat"), c.complete) << c.what;
  }
  EXPECT_FALSE(files::IsCompleteArchive(directory(), "absent"));
  testing_support::MakeDirectory(dir_ / "A.DIR");
  EXPECT_FALSE(files::IsCompleteArchive(directory(), "A.DIR"));
}

// What a start may meet under the three names (nullopt for none), and what it leaves. Where the
// archive is there but empty or damaged, only FAT's replace in steps may have left it so: on a
// file system whose rename over a file is one step (`fatOnly`) nothing is touched.
struct Cut {
  const char* what;
  std::optional<std::string> archive, newWork, backup;
  std::string after;
  bool newStays, backupStays;
  Outcome outcome;
  std::string from;
  bool fatOnly;
};

TEST_F(ArchiveRecoveryTest, OnlyWhatACutOfOurReplaceLeavesIsRecoveredAndNothingIsLost) {
  const std::string cutNew = kNew.substr(0, kNew.size() - 3);
  const std::string cutOld = kOld.substr(0, 30);
  const std::string newName = "$Kavlen2.dat.new", backupName = "$Kavlen2.dat.old";
  const auto none = std::nullopt;
  const Cut cuts[] = {
      {"the old archive moved aside", none, kNew, kOld, kNew, false, false, Outcome::kPutInPlace,
       newName, false},
      {"the new archive lost, the old one aside", none, cutNew, kOld, kOld, true, false,
       Outcome::kPutInPlace, backupName, false},
      {"the new archive's entry half-written", cutNew, kNew, none, kNew, false, false,
       Outcome::kPutInPlace, newName, true},
      {"the new archive's entry without its data", "", kNew, none, kNew, false, false,
       Outcome::kPutInPlace, newName, true},
      {"the new one renamed but its data lost", cutNew, none, kOld, kOld, false, false,
       Outcome::kPutInPlace, backupName, true},
      {"cut before the rename", kOld, kNew, none, kOld, true, false, Outcome::kNothing, "", false},
      {"cut before the old one was removed", kNew, none, kOld, kNew, false, false,
       Outcome::kNothing, "", false},
      {"nothing complete anywhere", cutNew, cutNew, cutOld, cutNew, true, true, Outcome::kNothing,
       "", false},
      {"a trailing byte beside the new archive", kWithTrailingByte, kNew, none, kWithTrailingByte,
       true, false, Outcome::kNothing, "", false},
      {"a named closing entry beside the new archive", kNamedClosingEntry, kNew, none,
       kNamedClosingEntry, true, false, Outcome::kNothing, "", false},
      {"padding after the directory beside the new archive", kPaddedDirectory, kNew, none,
       kPaddedDirectory, true, false, Outcome::kNothing, "", false},
      {"a trailing byte beside a backup", kWithTrailingByte, none, kNew, kWithTrailingByte, false,
       true, Outcome::kBackupLeft, "", false},
      {"a named closing entry beside a backup", kNamedClosingEntry, kNew, kNew, kNamedClosingEntry,
       true, true, Outcome::kBackupLeft, "", false},
      {"padding after the directory beside a backup", kPaddedDirectory, none, kNew,
       kPaddedDirectory, false, true, Outcome::kBackupLeft, "", false},
  };
  const bool oneStep = OneStep();
  for (const Cut& cut : cuts) {
    for (const auto& [name, bytes] :
         {std::pair{"Kavlen2.dat", cut.archive}, std::pair{"$Kavlen2.dat.new", cut.newWork},
          std::pair{"$Kavlen2.dat.old", cut.backup},
          std::pair{"$Kavlen2.dat.damaged", std::optional<std::string>()}}) {
      testing_support::RemoveFile(dir_ / name);
      if (bytes) dir_.Write(name, *bytes);
    }
    files::Directory run;  // each cut met by a run of its own
    const files::Recovery recovery = files::RecoverArchive(run);
    if (cut.fatOnly && oneStep) {
      EXPECT_EQ(recovery.outcome, Outcome::kNothing) << cut.what;
      EXPECT_EQ(dir_.Read("Kavlen2.dat"), *cut.archive) << cut.what;
      EXPECT_EQ(dir_.Has("$Kavlen2.dat.new"), cut.newWork.has_value()) << cut.what;
      EXPECT_EQ(dir_.Has("$Kavlen2.dat.old"), cut.backup.has_value()) << cut.what;
      EXPECT_FALSE(dir_.Has("$Kavlen2.dat.damaged")) << cut.what;
      continue;
    }
    // Where a rename over a file is one step no replace of ours moves the old archive aside: a
    // backup beside the repacker's own archive then is none of ours, and stays.
    const bool backupNotOurs =
        oneStep && cut.backup && cut.from != backupName && (cut.after == kNew || cut.after == kOld);
    const Outcome outcome =
        backupNotOurs && cut.outcome == Outcome::kNothing ? Outcome::kBackupLeft : cut.outcome;
    EXPECT_EQ(recovery.outcome, outcome) << cut.what;
    EXPECT_EQ(recovery.backupNotOurs, backupNotOurs) << cut.what;
    EXPECT_EQ(recovery.from, cut.from) << cut.what;
    EXPECT_EQ(dir_.Read("Kavlen2.dat"), cut.after) << cut.what;
    EXPECT_EQ(dir_.Has("$Kavlen2.dat.new"), cut.newStays) << cut.what;
    EXPECT_EQ(dir_.Has("$Kavlen2.dat.old"), cut.backupStays || backupNotOurs) << cut.what;
    // The empty or damaged archive that a work file replaced is kept, byte for byte.
    const bool replaced = cut.outcome == Outcome::kPutInPlace && cut.archive.has_value();
    EXPECT_EQ(recovery.archiveKept, replaced) << cut.what;
    EXPECT_EQ(dir_.Has("$Kavlen2.dat.damaged"), replaced) << cut.what;
    if (replaced) {
      EXPECT_EQ(dir_.Read("$Kavlen2.dat.damaged"), *cut.archive) << cut.what;
    }
  }
}

// The name a damaged archive would be kept under is taken: nothing is moved, the complete work
// file stays for the user to put in place.
TEST_F(ArchiveRecoveryTest, ADamagedArchiveIsNeverMovedOverAFileUnderItsKeepingName) {
  if (OneStep()) GTEST_SKIP() << "a damaged archive is replaced only where renames are in steps";
  dir_.Write("Kavlen2.dat", kNew.substr(0, 30));
  dir_.Write("$Kavlen2.dat.new", kNew);
  dir_.Write("$Kavlen2.dat.damaged", "an earlier damaged archive");
  const files::Recovery recovery = files::RecoverArchive(directory());
  EXPECT_EQ(recovery.outcome, Outcome::kFailed);
  EXPECT_TRUE(recovery.keepNameTaken);
  EXPECT_EQ(dir_.Read("Kavlen2.dat"), kNew.substr(0, 30));
  EXPECT_EQ(dir_.Read("$Kavlen2.dat.new"), kNew);
  EXPECT_EQ(dir_.Read("$Kavlen2.dat.damaged"), "an earlier damaged archive");
}

// Once the archive is complete, the header work file the cut-off repack left goes with the
// backup, under its exact name only.
TEST_F(ArchiveRecoveryTest, TheRepackersHeaderWorkFileGoesOnceTheReplaceIsFinished) {
  dir_.Write("$Kavlen2.dat.new", kNew);
  dir_.Write("$Kavlen2.tmp", "");
  EXPECT_EQ(files::RecoverArchive(directory()).outcome, Outcome::kPutInPlace);
  EXPECT_EQ(dir_.Names(), (std::vector<std::string>{"Kavlen2.dat"}));

  // Beside the repacker's own archive, only where the replace goes in steps (FAT) is a backup the
  // last step of ours: elsewhere it stays, and so does the header file it would vouch for.
  const bool oneStep = OneStep();
  dir_.Write("$Kavlen2.dat.old", kOld);
  dir_.Write("$Kavlen2.tmp", "");
  {
    files::Directory run;
    EXPECT_EQ(files::RecoverArchive(run).outcome,
              oneStep ? Outcome::kBackupLeft : Outcome::kNothing);
  }
  EXPECT_EQ(dir_.Names(),
            (oneStep ? std::vector<std::string>{"$Kavlen2.dat.old", "$Kavlen2.tmp", "Kavlen2.dat"}
                     : std::vector<std::string>{"Kavlen2.dat"}));

  // Beside an archive the unpacker reads but the repacker did not write, nothing is finished.
  dir_.Write("Kavlen2.dat", kWithTrailingByte);
  dir_.Write("$Kavlen2.dat.old", kOld);
  dir_.Write("$Kavlen2.tmp", "");
  {
    files::Directory run;
    EXPECT_EQ(files::RecoverArchive(run).outcome, Outcome::kBackupLeft);
  }
  EXPECT_EQ(dir_.Names(),
            (std::vector<std::string>{"$Kavlen2.dat.old", "$Kavlen2.tmp", "Kavlen2.dat"}));
  if (host::kNamesIgnoreCase) return;
  testing_support::RemoveFile(dir_ / "$Kavlen2.tmp");
  dir_.Write("Kavlen2.dat", kNew);
  dir_.Write("$Kavlen2.dat.old", kOld);
  dir_.Write("$KAVLEN2.TMP", "a file of the user's");
  {
    files::Directory run;
    EXPECT_EQ(files::RecoverArchive(run).outcome,
              oneStep ? Outcome::kBackupLeft : Outcome::kNothing);
  }
  EXPECT_EQ(dir_.Names(),
            (oneStep ? std::vector<std::string>{"$KAVLEN2.TMP", "$Kavlen2.dat.old", "Kavlen2.dat"}
                     : std::vector<std::string>{"$KAVLEN2.TMP", "Kavlen2.dat"}));
}

// An archive in another spelling keeps it; one marked read-only, or a directory under the
// archive's name, is the user's to mend: nothing is put over it and the work file stays.
TEST_F(ArchiveRecoveryTest, TheArchiveKeepsItsSpellingAndAReadOnlyOneIsLeftAsItIs) {
  if (!OneStep()) {
    dir_.Write("KAVLEN2.DAT", kOld.substr(0, 30));
    dir_.Write("$Kavlen2.dat.new", kNew);
    EXPECT_EQ(files::RecoverArchive(directory()).outcome, Outcome::kPutInPlace);
    EXPECT_EQ(dir_.Read("KAVLEN2.DAT"), kNew);
    EXPECT_EQ(dir_.Names(), (std::vector<std::string>{"$Kavlen2.dat.damaged", "KAVLEN2.DAT"}));
  } else {
    // A backup here is none of ours: it stays beside the archive in any spelling.
    dir_.Write("$Kavlen2.dat.old", kNew);
    dir_.Write("KAVLEN2.DAT", kNew);
    EXPECT_EQ(files::RecoverArchive(directory()).outcome, Outcome::kBackupLeft);
    EXPECT_EQ(dir_.Names(), (std::vector<std::string>{"$Kavlen2.dat.old", "KAVLEN2.DAT"}));
    testing_support::RemoveFile(dir_ / "$Kavlen2.dat.old");
  }

  dir_.Write("$Kavlen2.dat.new", kOld);
  dir_.Write("KAVLEN2.DAT", "cut");
  ASSERT_TRUE(testing_support::MakeReadOnly(dir_ / "KAVLEN2.DAT"));
  {
    files::Directory run;  // a later run, which meets what was written since
    EXPECT_EQ(files::RecoverArchive(run).outcome, Outcome::kNothing);
  }
  EXPECT_EQ(dir_.Read("KAVLEN2.DAT"), "cut");
  EXPECT_EQ(dir_.Read("$Kavlen2.dat.new"), kOld);
}

// The work files are made under exactly their own names, so where names keep their case a file
// of another spelling is none of ours: it is neither put in place nor removed.
TEST_F(ArchiveRecoveryTest, AWorkNameInAnotherSpellingIsLeftAlone) {
  if (host::kNamesIgnoreCase) GTEST_SKIP() << "every spelling is the work file's own here";
  dir_.Write("Kavlen2.dat", kOld);
  dir_.Write("$KAVLEN2.DAT.OLD", "a file of the user's");
  EXPECT_EQ(files::RecoverArchive(directory()).outcome, Outcome::kNothing);
  EXPECT_EQ(dir_.Read("$KAVLEN2.DAT.OLD"), "a file of the user's");

  testing_support::RemoveFile(dir_ / "Kavlen2.dat");
  dir_.Write("$kavlen2.dat.new", kNew);
  {
    files::Directory run;
    EXPECT_EQ(files::RecoverArchive(run).outcome, Outcome::kNothing);
  }
  EXPECT_FALSE(dir_.Has("Kavlen2.dat"));
  EXPECT_EQ(dir_.Read("$kavlen2.dat.new"), kNew);
}

// Each line fits an 80-column terminal with the program's name in front, and says where the
// complete archive and the replaced one are.
TEST(RecoveryLinesTest, EachLineFitsEightyColumnsAndNamesTheFiles) {
  using files::Recovery;
  const auto make = [](Outcome outcome, Recovery::Archive archive, bool kept, bool taken,
                       const char* from, host::SystemError error) {
    Recovery r;
    r.outcome = outcome;
    r.archive = archive;
    r.archiveKept = kept;
    r.keepNameTaken = taken;
    r.from = from;
    r.error = error;
    return r;
  };
  const struct {
    Recovery recovery;
    std::vector<std::string> lines;
  } cases[] = {
      {make(Outcome::kPutInPlace, Recovery::Archive::kMissing, false, false, "$Kavlen2.dat.new", 0),
       {"Kavlen2.dat was missing after a replace that was cut off;",
        "the new archive, complete under $Kavlen2.dat.new, took its place."}},
      {make(Outcome::kPutInPlace, Recovery::Archive::kDamaged, true, false, "$Kavlen2.dat.old", 0),
       {"Kavlen2.dat was damaged after a replace that was cut off;",
        "the old archive, complete under $Kavlen2.dat.old, took its place;",
        "the damaged one is kept under the name $Kavlen2.dat.damaged."}},
      {make(Outcome::kPutInPlace, Recovery::Archive::kEmpty, true, false, "$Kavlen2.dat.new", 0),
       {"Kavlen2.dat was empty after a replace that was cut off;",
        "the new archive, complete under $Kavlen2.dat.new, took its place;",
        "the empty one is kept under the name $Kavlen2.dat.damaged."}},
      {make(Outcome::kFailed, Recovery::Archive::kDamaged, false, true, "$Kavlen2.dat.new",
            host::kErrorExists),
       {"Kavlen2.dat was damaged after a replace that was cut off;",
        "the new archive, complete under $Kavlen2.dat.new, is kept there:",
        "$Kavlen2.dat.damaged is in the way: move it away and run again."}},
      {make(Outcome::kBackupLeft, Recovery::Archive::kMissing, false, false, "", 0),
       {"$Kavlen2.dat.old was left alone: Kavlen2.dat beside it is readable,",
        "but not as the repacker writes one, so no replace of ours left it;",
        "move the file away or remove it once you know what it holds."}},
  };
  for (const auto& c : cases) {
    const std::vector<std::string> lines = files::RecoveryLines(c.recovery);
    EXPECT_EQ(lines, c.lines);
    for (const std::string& line : lines) EXPECT_LE(line.size() + 10, 80u) << line;
  }
  const std::vector<std::string> failed =
      files::RecoveryLines(make(Outcome::kFailed, Recovery::Archive::kMissing, false, false,
                                "$Kavlen2.dat.new", host::kErrorDiskFull));
  ASSERT_EQ(failed.size(), 3u);
  EXPECT_EQ(failed[2], "it could not take its place (" + host::Describe(host::kErrorDiskFull) +
                           "): rename it to Kavlen2.dat.");
  EXPECT_TRUE(files::RecoveryLines(Recovery{}).empty());
}

}  // namespace
