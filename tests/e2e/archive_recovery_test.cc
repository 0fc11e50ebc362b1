// Either program, before it removes a leftover, puts back the archive that a replace cut off by
// a power cut left complete under a work name, and says so on standard error.
#include <string>

#include <gtest/gtest.h>

#include "tests/support/programs.h"
#include "tests/support/test_support.h"

namespace {

using testing_support::BuildArchive;
using testing_support::RunResult;
using testing_support::ScratchDir;

const std::string kOld = BuildArchive({{"OLD.SHP", "the old member"}});
const std::string kNew = BuildArchive({{"NEW.SHP", "the new member, longer"}});

// The cut between the old archive's move aside and the new one's rename: the unpacker puts the
// new archive in place and unpacks it; the repacker puts it in place before it finds no list
// (exit 1). One further run of either is enough.
TEST(ArchiveRecoveryTest, EitherProgramPutsTheNewArchiveInPlaceAndSaysSo) {
  for (const char* program : {"unpacker", "repacker"}) {
    ScratchDir dir;
    dir.Write("$Kavlen2.dat.new", kNew);
    dir.Write("$Kavlen2.dat.old", kOld);
    const bool unpacker = std::string(program) == "unpacker";
    const RunResult r = unpacker ? testing_support::Unpack(dir) : testing_support::Repack(dir);
    EXPECT_EQ(r.exitCode, unpacker ? 0 : 1) << program;
    EXPECT_NE(r.err.find(std::string(program) +
                         ": Kavlen2.dat was missing after a replace that was cut off; the new "
                         "archive, complete under $Kavlen2.dat.new, was put in its place."),
              std::string::npos)
        << program << ": " << r.err;
    EXPECT_EQ(dir.Read("Kavlen2.dat"), kNew) << program;
    EXPECT_FALSE(dir.Has("$Kavlen2.dat.new")) << program;
    EXPECT_FALSE(dir.Has("$Kavlen2.dat.old")) << program;
    if (unpacker) {
      EXPECT_EQ(dir.Read("NEW.SHP"), "the new member, longer");
    }
  }
}

// The old archive, the only complete one, comes back from its backup; nothing is said where
// the archive is whole.
TEST(ArchiveRecoveryTest, TheBackupComesBackWhereTheNewArchiveIsIncomplete) {
  ScratchDir dir;
  dir.Write("Kavlen2.dat", kNew.substr(0, kNew.size() - 1));
  dir.Write("$Kavlen2.dat.old", kOld);
  RunResult r = testing_support::Unpack(dir);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.err.find("unpacker: Kavlen2.dat was incomplete after a replace that was cut off; "
                       "the old archive, complete under $Kavlen2.dat.old, was put in its place "
                       "and the incomplete one removed."),
            std::string::npos)
      << r.err;
  EXPECT_EQ(dir.Read("Kavlen2.dat"), kOld);
  EXPECT_EQ(dir.Read("OLD.SHP"), "the old member");
  r = testing_support::Unpack(dir);
  EXPECT_EQ(r.err, "");
}

// A repack after the cut builds over the recovered archive: the work file it removes first is no
// longer the only complete archive.
TEST(ArchiveRecoveryTest, ARepackAfterTheCutBuildsOverTheRecoveredArchive) {
  ScratchDir dir;
  dir.Write("$Kavlen2.dat.new", kNew);
  dir.Write("A.SHP", "a");
  dir.Write("filelst.txt", testing_support::ListOf({"A.SHP"}));
  const RunResult r = testing_support::Repack(dir);
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(dir.Read("Kavlen2.dat"), BuildArchive({{"A.SHP", "a"}}));
  EXPECT_FALSE(dir.Has("$Kavlen2.dat.new"));
  EXPECT_NE(r.err.find("repacker: Kavlen2.dat was missing"), std::string::npos) << r.err;
}

}  // namespace
