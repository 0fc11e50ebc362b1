// The archive a cut-off replace left under a work name, put back in place; and the rule by which
// an archive counts as complete.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "files/archive_recovery.h"
#include "files/name_index.h"
#include "host/files.h"
#include "tests/support/in_scratch_dir.h"
#include "tests/support/test_support.h"

namespace {

using testing_support::BuildArchive;
using testing_support::Le32;
using testing_support::RawEntry;

class ArchiveRecoveryTest : public testing_support::InScratchDir {};

const std::string kOld = BuildArchive({{"OLD.SHP", "the old member"}, {"EMPTY", ""}});
const std::string kNew = BuildArchive({{"NEW.SHP", "the new member, longer"}});

// An archive by hand: the count, the entries, the data.
std::string Archive(std::uint32_t count, const std::vector<std::string>& entries,
                    const std::string& data) {
  std::string bytes = Le32(count);
  for (const std::string& entry : entries) bytes += entry;
  return bytes + data;
}

TEST_F(ArchiveRecoveryTest, AnArchiveIsCompleteOnlyAsTheRepackerBuildsIt) {
  const std::string two = "ab";  // the data of two members of one byte
  const std::uint32_t first = 4 + 17 * 3;
  const struct {
    const char* what;
    std::string bytes;
    bool complete;
  } cases[] = {
      {"two members", Archive(3, {RawEntry(first, "A"), RawEntry(first + 1, "B"), RawEntry(first + 2, "")}, two), true},
      {"no member", BuildArchive({}), true},
      {"empty members", BuildArchive({{"A", ""}, {"B", ""}}), true},
      {"a byte short", kOld.substr(0, kOld.size() - 1), false},
      {"a byte too many", kOld + "x", false},
      {"the directory cut", kOld.substr(0, 4 + 17), false},
      {"the count alone", Le32(1), false},
      {"no count", "", false},
      {"a count of 0", Archive(0, {}, ""), false},
      {"a count past the end", Archive(4, {RawEntry(first, "A"), RawEntry(first + 1, "B"), RawEntry(first + 2, "")}, two), false},
      {"the first member away from the directory's end", Archive(3, {RawEntry(first + 1, "A"), RawEntry(first + 1, "B"), RawEntry(first + 2, "")}, two), false},
      {"an offset going back", Archive(4, {RawEntry(first + 17, "A"), RawEntry(first + 19, "B"), RawEntry(first + 18, "C"), RawEntry(first + 20, "")}, "abc"), false},
      {"the closing offset short of the end", Archive(3, {RawEntry(first, "A"), RawEntry(first + 1, "B"), RawEntry(first + 1, "")}, two), false},
      {"a name in the closing entry", Archive(3, {RawEntry(first, "A"), RawEntry(first + 1, "B"), RawEntry(first + 2, "C")}, two), false},
      {"a name without its zero byte", Archive(3, {RawEntry(first, "A"), RawEntry(first + 1, "BCDEFGHIJKLMN"), RawEntry(first + 2, "")}, two), false},
  };
  for (const auto& c : cases) {
    dir_.Write("Kavlen2.dat", c.bytes);
    EXPECT_EQ(files::IsCompleteArchive("Kavlen2.dat"), c.complete) << c.what;
  }
  EXPECT_FALSE(files::IsCompleteArchive("absent"));
  testing_support::MakeDirectory(dir_ / "A.DIR");
  EXPECT_FALSE(files::IsCompleteArchive("A.DIR"));
}

// What a cut may leave of the three names ("" for none), what "Kavlen2.dat" holds once the
// archive was looked at, and which leftovers stay.
struct Cut {
  const char* what;
  std::string archive, newWork, backup;
  std::string after;
  bool newStays, backupStays;
  files::Recovery::Outcome outcome;
  std::string from;
};

TEST_F(ArchiveRecoveryTest, TheOnlyCompleteArchiveGoesBackInPlaceTheNewOneFirst) {
  using Outcome = files::Recovery::Outcome;
  const std::string cutNew = kNew.substr(0, kNew.size() - 3);
  const std::string cutOld = kOld.substr(0, 30);
  const std::string newName = "$Kavlen2.dat.new", backupName = "$Kavlen2.dat.old";
  const Cut cuts[] = {
      {"the old archive moved aside", "", kNew, kOld, kNew, false, false, Outcome::kPutInPlace, newName},
      {"the new archive's entry half-written", cutNew, kNew, "", kNew, false, false, Outcome::kPutInPlace, newName},
      {"the new archive lost, the old one aside", "", cutNew, kOld, kOld, true, false, Outcome::kPutInPlace, backupName},
      {"the new one renamed but its data lost", cutNew, "", kOld, kOld, false, false, Outcome::kPutInPlace, backupName},
      {"cut before the rename", kOld, kNew, "", kOld, true, false, Outcome::kNothing, ""},
      {"cut before the old one was removed", kNew, "", kOld, kNew, false, false, Outcome::kNothing, ""},
      {"nothing complete anywhere", cutNew, cutNew, cutOld, cutNew, true, true, Outcome::kNothing, ""},
  };
  for (const Cut& cut : cuts) {
    for (const auto& [name, bytes] : {std::pair{"Kavlen2.dat", cut.archive},
                                      std::pair{"$Kavlen2.dat.new", cut.newWork},
                                      std::pair{"$Kavlen2.dat.old", cut.backup}}) {
      testing_support::RemoveFile(dir_ / name);
      if (!bytes.empty()) dir_.Write(name, bytes);
    }
    const files::DirectoryNames run;  // each cut met by a run of its own
    const files::Recovery recovery = files::RecoverArchive();
    EXPECT_EQ(recovery.outcome, cut.outcome) << cut.what;
    EXPECT_EQ(recovery.from, cut.from) << cut.what;
    EXPECT_EQ(recovery.archiveWasThere, cut.outcome == Outcome::kPutInPlace && !cut.archive.empty())
        << cut.what;
    EXPECT_EQ(dir_.Read("Kavlen2.dat"), cut.after) << cut.what;
    EXPECT_EQ(dir_.Has("$Kavlen2.dat.new"), cut.newStays) << cut.what;
    EXPECT_EQ(dir_.Has("$Kavlen2.dat.old"), cut.backupStays) << cut.what;
  }
}

// An archive in another spelling keeps it; one marked read-only, or a directory under the
// archive's name, is the user's to mend: nothing is put over it and the work file stays.
TEST_F(ArchiveRecoveryTest, TheArchiveKeepsItsSpellingAndAReadOnlyOneIsLeftAsItIs) {
  dir_.Write("KAVLEN2.DAT", kOld.substr(0, 30));
  dir_.Write("$Kavlen2.dat.new", kNew);
  EXPECT_EQ(files::RecoverArchive().outcome, files::Recovery::Outcome::kPutInPlace);
  EXPECT_EQ(dir_.Read("KAVLEN2.DAT"), kNew);
  EXPECT_EQ(dir_.Names(), (std::vector<std::string>{"KAVLEN2.DAT"}));

  dir_.Write("$Kavlen2.dat.new", kOld);
  dir_.Write("KAVLEN2.DAT", "cut");
  ASSERT_TRUE(testing_support::MakeReadOnly(dir_ / "KAVLEN2.DAT"));
  {
    const files::DirectoryNames run;  // a later run, which meets what was written since
    EXPECT_EQ(files::RecoverArchive().outcome, files::Recovery::Outcome::kNothing);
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
  EXPECT_EQ(files::RecoverArchive().outcome, files::Recovery::Outcome::kNothing);
  EXPECT_EQ(dir_.Read("$KAVLEN2.DAT.OLD"), "a file of the user's");

  testing_support::RemoveFile(dir_ / "Kavlen2.dat");
  dir_.Write("$kavlen2.dat.new", kNew);
  {
    const files::DirectoryNames run;
    EXPECT_EQ(files::RecoverArchive().outcome, files::Recovery::Outcome::kNothing);
  }
  EXPECT_FALSE(dir_.Has("Kavlen2.dat"));
  EXPECT_EQ(dir_.Read("$kavlen2.dat.new"), kNew);
}

}  // namespace
