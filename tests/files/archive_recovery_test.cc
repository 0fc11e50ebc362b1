// The archive a cut-off replace left under a work name, put back in place by either program
// before it removes a leftover; and the rule by which an archive counts as complete.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "files/archive_recovery.h"
#include "tests/support/in_scratch_dir.h"
#include "tests/support/programs.h"
#include "tests/support/test_support.h"

namespace {

using testing_support::BuildArchive;
using testing_support::Le32;
using testing_support::RawEntry;
using testing_support::RunResult;
using testing_support::ScratchDir;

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

// What a cut may leave of the three names ("" for none), what "Kavlen2.dat" holds once either
// program has looked, which leftovers stay, and what it says.
struct Cut {
  const char* what;
  std::string archive, newWork, backup;
  std::string after;
  bool newStays, backupStays;
  const char* said;  // part of the line on standard error, nullptr for none
};

std::vector<Cut> Cuts() {
  const std::string cutNew = kNew.substr(0, kNew.size() - 3);
  const std::string cutOld = kOld.substr(0, 30);
  return {
      {"the old archive moved aside", "", kNew, kOld, kNew, false, false,
       "Kavlen2.dat was missing after a replace that was cut off; the new archive, complete "
       "under $Kavlen2.dat.new, was put in its place."},
      {"the new archive's entry half-written", cutNew, kNew, "", kNew, false, false,
       "Kavlen2.dat was incomplete after a replace that was cut off; the new archive, complete "
       "under $Kavlen2.dat.new, was put in its place and the incomplete one removed."},
      {"the new archive lost, the old one aside", "", cutNew, kOld, kOld, true, false,
       "the old archive, complete under $Kavlen2.dat.old, was put in its place."},
      {"the new one renamed but its data lost", cutNew, "", kOld, kOld, false, false,
       "the old archive, complete under $Kavlen2.dat.old"},
      {"cut before the rename", kOld, kNew, "", kOld, true, false, nullptr},
      {"cut before the old one was removed", kNew, "", kOld, kNew, false, false, nullptr},
      {"nothing complete anywhere", cutNew, cutNew, cutOld, cutNew, true, true, nullptr},
  };
}

void Lay(const ScratchDir& dir, const Cut& cut) {
  for (const auto& [name, bytes] : {std::pair{"Kavlen2.dat", cut.archive},
                                    std::pair{"$Kavlen2.dat.new", cut.newWork},
                                    std::pair{"$Kavlen2.dat.old", cut.backup}}) {
    testing_support::RemoveFile(dir / name);
    if (!bytes.empty()) dir.Write(name, bytes);
  }
}

void ExpectRecovered(const ScratchDir& dir, const Cut& cut, const RunResult& r,
                     const std::string& program) {
  EXPECT_EQ(dir.Read("Kavlen2.dat"), cut.after) << program << ": " << cut.what;
  EXPECT_EQ(dir.Has("$Kavlen2.dat.new"), cut.newStays) << program << ": " << cut.what;
  EXPECT_EQ(dir.Has("$Kavlen2.dat.old"), cut.backupStays) << program << ": " << cut.what;
  if (cut.said == nullptr)
    EXPECT_EQ(r.err.find("replace that was cut off"), std::string::npos) << r.err;
  else
    EXPECT_NE(r.err.find(program + ": "), std::string::npos) << r.err;
  if (cut.said != nullptr) EXPECT_NE(r.err.find(cut.said), std::string::npos) << r.err;
}

// The unpacker puts the archive back and unpacks it; the repacker puts it back before it finds
// no list (exit 1), so that one further run of either is enough.
TEST(ArchiveRecoveryRunTest, EitherProgramPutsTheOnlyCompleteArchiveBackBeforeItsLeftoversGo) {
  for (const Cut& cut : Cuts()) {
    ScratchDir dir;
    Lay(dir, cut);
    const RunResult unpacked = testing_support::Unpack(dir);
    ExpectRecovered(dir, cut, unpacked, "unpacker");
    if (cut.after == kNew) EXPECT_EQ(dir.Read("NEW.SHP"), "the new member, longer") << cut.what;

    ScratchDir again;
    Lay(again, cut);
    const RunResult repacked = testing_support::Repack(again);
    EXPECT_EQ(repacked.exitCode, 1) << cut.what;
    ExpectRecovered(again, cut, repacked, "repacker");
  }
}

// The repacker that goes on to build a new archive over a recovered one: the leftover it removes
// is gone only after its archive was put in place, and the new run's archive replaces it.
TEST(ArchiveRecoveryRunTest, ARepackAfterTheCutBuildsOverTheRecoveredArchive) {
  ScratchDir dir;
  Lay(dir, Cuts()[0]);
  dir.Write("A.SHP", "a");
  dir.Write("filelst.txt", testing_support::ListOf({"A.SHP"}));
  const RunResult r = testing_support::Repack(dir);
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(dir.Read("Kavlen2.dat"), BuildArchive({{"A.SHP", "a"}}));
  EXPECT_FALSE(dir.Has("$Kavlen2.dat.new"));
  EXPECT_FALSE(dir.Has("$Kavlen2.dat.old"));
  EXPECT_NE(r.err.find("repacker: Kavlen2.dat was missing"), std::string::npos) << r.err;
}

// An incomplete archive marked read-only is the user's to mend: nothing is put over it, and the
// complete work file stays beside it.
TEST(ArchiveRecoveryRunTest, AReadOnlyArchiveIsLeftAsItIs) {
  ScratchDir dir;
  const std::string cut = kOld.substr(0, 30);
  dir.Write("Kavlen2.dat", cut);
  dir.Write("$Kavlen2.dat.new", kNew);
  ASSERT_TRUE(testing_support::MakeReadOnly(dir / "Kavlen2.dat"));
  const RunResult r = testing_support::Unpack(dir);
  EXPECT_EQ(r.exitCode, 4) << r.err;
  EXPECT_EQ(dir.Read("Kavlen2.dat"), cut);
  EXPECT_EQ(dir.Read("$Kavlen2.dat.new"), kNew);
}

}  // namespace
