// Either program, before it removes a leftover, puts back the archive that a replace cut off by
// a power cut left complete under a work name, and says so on standard error; an archive the
// unpacker reads is never touched, whatever its layout.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/files.h"
#include "host/volumes.h"
#include "tests/support/programs.h"
#include "tests/support/test_support.h"

namespace {

using testing_support::BuildArchive;
using testing_support::HostLines;
using testing_support::Le32;
using testing_support::RawEntry;
using testing_support::RunResult;
using testing_support::ScratchDir;

const std::string kOld = BuildArchive({{"OLD.SHP", "the old member"}});
const std::string kNew = BuildArchive({{"NEW.SHP", "the new member, longer"}});

// Whether a rename over a file is one step in `dir`: there no replace of ours moves the old
// archive aside, and a backup found there is none of ours.
bool OneStep(const ScratchDir& dir) {
  dir.Write("probe", "");
  host::FileHandle file = host::kNoFile;
  EXPECT_EQ(host::Open(dir / "probe", host::kRead, file), 0);
  const bool oneStep = host::RenamesOverInOneStep(file);
  host::CloseQuietly(file);
  testing_support::RemoveFile(dir / "probe");
  return oneStep;
}

RunResult RunProgram(const std::string& program, const ScratchDir& dir) {
  return program == "unpacker" ? testing_support::Unpack(dir) : testing_support::Repack(dir);
}

// The cut between the old archive's move aside and the new one's rename: the unpacker puts the
// new archive in place and unpacks it; the repacker puts it in place before it finds no list
// (exit 1). One further run of either is enough.
TEST(ArchiveRecoveryTest, EitherProgramPutsTheNewArchiveInPlaceAndSaysSo) {
  for (const std::string program : {"unpacker", "repacker"}) {
    ScratchDir dir;
    dir.Write("$Kavlen2.dat.new", kNew);
    dir.Write("$Kavlen2.dat.old", kOld);
    const bool unpacker = program == "unpacker";
    const RunResult r = RunProgram(program, dir);
    EXPECT_EQ(r.exitCode, unpacker ? 0 : 1) << program;
    EXPECT_NE(r.err.find(HostLines(program +
                                   ": Kavlen2.dat was missing after a replace that was "
                                   "cut off;\n" +
                                   program +
                                   ": the new archive, complete under "
                                   "$Kavlen2.dat.new, took its place.\n")),
              std::string::npos)
        << program << ": " << r.err;
    EXPECT_EQ(dir.Read("Kavlen2.dat"), kNew) << program;
    EXPECT_FALSE(dir.Has("$Kavlen2.dat.new")) << program;
    // The backup goes as the last step of a replace in steps; where none is made, it is none of
    // ours and stays, said so.
    const bool oneStep = OneStep(dir);
    EXPECT_EQ(dir.Has("$Kavlen2.dat.old"), oneStep) << program;
    EXPECT_EQ(r.err.find("$Kavlen2.dat.old was left alone") != std::string::npos, oneStep)
        << program << ": " << r.err;
    if (unpacker) {
      EXPECT_EQ(dir.Read("NEW.SHP"), "the new member, longer");
    }
  }
}

// The old archive, the only complete one, comes back from its backup; nothing is said where
// the archive is whole.
TEST(ArchiveRecoveryTest, TheBackupComesBackWhereTheNewArchiveIsIncomplete) {
  ScratchDir dir;
  dir.Write("$Kavlen2.dat.new", kNew.substr(0, kNew.size() - 1));
  dir.Write("$Kavlen2.dat.old", kOld);
  RunResult r = testing_support::Unpack(dir);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.err.find(HostLines("unpacker: Kavlen2.dat was missing after a replace that was cut "
                                 "off;\nunpacker: the old archive, complete under "
                                 "$Kavlen2.dat.old, took its place.\n")),
            std::string::npos)
      << r.err;
  EXPECT_EQ(dir.Read("Kavlen2.dat"), kOld);
  EXPECT_EQ(dir.Read("OLD.SHP"), "the old member");
  r = testing_support::Unpack(dir);
  EXPECT_EQ(r.err, "");
}

// The game's archive and other tools' need not be laid out as the repacker lays out its own: one
// that the unpacker reads stays byte for byte beside a complete work file that a broken-off
// repack left, whichever program runs next. A backup beside it is no leftover of ours either: it
// stays, and is said once.
TEST(ArchiveRecoveryTest, AnArchiveTheUnpackerReadsIsNeverReplacedWhateverItsLayout) {
  const struct {
    const char* what;
    std::string archive;
    bool ours;
  } layouts[] = {
      {"one trailing byte", kOld + "x", false},
      {"a named closing entry",
       Le32(2) + RawEntry(38, "OLD.SHP") + RawEntry(52, "END") + "the old member", false},
      {"4 bytes of padding after the directory",
       Le32(2) + RawEntry(42, "OLD.SHP") + RawEntry(56, "") + std::string(4, '\0') +
           "the old member",
       false},
      {"the repacker's own", kOld, true},
  };
  const std::string left =
      HostLines(": $Kavlen2.dat.old was left alone: Kavlen2.dat beside it is readable,\n");
  const std::string notOursLeft =
      HostLines(": $Kavlen2.dat.old was left alone: no replace of ours leaves\n");
  for (const auto& layout : layouts) {
    for (const std::string work : {"$Kavlen2.dat.new", "$Kavlen2.dat.old"}) {
      for (const std::string program : {"unpacker", "repacker"}) {
        const std::string what = std::string(layout.what) + ", " + work + ", " + program;
        ScratchDir dir;
        dir.Write("Kavlen2.dat", layout.archive);
        dir.Write(work, kNew);
        const RunResult r = RunProgram(program, dir);
        EXPECT_EQ(r.exitCode, program == "unpacker" ? 0 : 1) << what << ": " << r.err;
        EXPECT_EQ(dir.Read("Kavlen2.dat"), layout.archive) << what;
        EXPECT_EQ(r.err.find("Kavlen2.dat was "), std::string::npos) << what << ": " << r.err;
        const bool backupLeft = work == "$Kavlen2.dat.old" && !layout.ours;
        EXPECT_EQ(r.err.find(program + left) != std::string::npos, backupLeft)
            << what << ": " << r.err;
        // A backup beside the repacker's own archive is the last step of its replace in steps,
        // cut off; where a rename is one step no replace of ours makes one, and it stays.
        const bool notOurs = work == "$Kavlen2.dat.old" && layout.ours && OneStep(dir);
        EXPECT_EQ(r.err.find(program + notOursLeft) != std::string::npos, notOurs)
            << what << ": " << r.err;
        const bool stays = work == "$Kavlen2.dat.new" || backupLeft || notOurs;
        EXPECT_EQ(dir.Has(work), stays) << what;
        if (stays) {
          EXPECT_EQ(dir.Read(work), kNew) << what;
        }
        EXPECT_FALSE(dir.Has("$Kavlen2.dat.damaged")) << what;
        if (program == "unpacker") {
          EXPECT_EQ(dir.Read("OLD.SHP"), "the old member") << what;
        }
      }
    }
  }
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
