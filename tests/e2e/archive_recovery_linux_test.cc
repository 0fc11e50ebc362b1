// An empty or damaged archive beside a complete work file is what a cut of FAT's replace in steps
// can leave: there (a preloaded stand-in answers for FAT) either program puts the work file in
// place and keeps the damaged archive under its own name; where a rename over a file is one step
// no replace of ours leaves one, and it is the user's. A complete work archive that cannot be put
// in place (here on a disk mounted read-only) is no leftover: it is kept and named.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/programs.h"
#include "tests/support/small_disk.h"
#include "tests/support/test_support.h"

namespace {

using testing_support::BuildArchive;
using testing_support::Le32;
using testing_support::RawEntry;
using testing_support::ReadFile;
using testing_support::RunOptions;
using testing_support::RunResult;
using testing_support::ScratchDir;
using testing_support::SmallDisk;

const std::string kOld = BuildArchive({{"OLD.SHP", "the old member"}});
const std::string kNew = BuildArchive({{"NEW.SHP", "the new member, longer"}});

RunOptions OnFat() {
  RunOptions options;
  options.env = {"LD_PRELOAD=" SLOW_CALLS_PATH, "KAVLEN_FAT_VOLUME=1",
                 "ASAN_OPTIONS=verify_asan_link_order=0"};
  return options;
}

RunResult RunProgram(const std::string& program, const ScratchDir& dir, const RunOptions& options) {
  return program == "unpacker" ? testing_support::Unpack(dir, options)
                               : testing_support::Repack(dir, options);
}

// Archives that the unpacker refuses as damaged, by each of its rules.
const struct {
  const char* what;
  std::string bytes;
} kDamaged[] = {
    {"empty", ""},
    {"too short for its count", "\x02"},
    {"its directory past the end", kNew.substr(0, 30)},
    {"cut in its data", kNew.substr(0, kNew.size() - 1)},
    {"an offset at 2^31", Le32(2) + RawEntry(38, "A") + RawEntry(0x80000000u, "")},
    {"a name without a zero byte", Le32(2) + RawEntry(38, std::string(13, 'N')) + RawEntry(38, "")},
};

TEST(ArchiveRecoveryLinuxTest, OnFatAnEmptyOrDamagedArchiveIsReplacedAndKept) {
  for (const auto& damaged : kDamaged) {
    for (const std::string work : {"$Kavlen2.dat.new", "$Kavlen2.dat.old"}) {
      for (const std::string program : {"unpacker", "repacker"}) {
        const std::string what = std::string(damaged.what) + ", " + work + ", " + program;
        ScratchDir dir;
        dir.Write("Kavlen2.dat", damaged.bytes);
        dir.Write(work, kNew);
        const RunResult r = RunProgram(program, dir, OnFat());
        EXPECT_EQ(r.exitCode, program == "unpacker" ? 0 : 1) << what << ": " << r.err;
        const std::string state = damaged.bytes.empty() ? "empty" : "damaged";
        const std::string which = work == "$Kavlen2.dat.new" ? "new" : "old";
        EXPECT_NE(r.err.find(program + ": Kavlen2.dat was " + state +
                             " after a replace that was "
                             "cut off;\n" +
                             program + ": the " + which +
                             " archive, complete "
                             "under " +
                             work + ", took its place;\n" + program + ": the " + state +
                             " one is kept under the name $Kavlen2.dat.damaged.\n"),
                  std::string::npos)
            << what << ": " << r.err;
        EXPECT_EQ(dir.Read("Kavlen2.dat"), kNew) << what;
        EXPECT_EQ(dir.Read("$Kavlen2.dat.damaged"), damaged.bytes) << what;
        EXPECT_FALSE(dir.Has(work)) << what;
        if (program == "unpacker") {
          EXPECT_EQ(dir.Read("NEW.SHP"), "the new member, longer") << what;
        }
        // The next run finds a whole archive and says nothing of it; the kept one stays.
        const RunResult again = RunProgram(program, dir, OnFat());
        EXPECT_EQ(again.err.find("Kavlen2.dat was"), std::string::npos) << what << again.err;
        EXPECT_EQ(dir.Read("$Kavlen2.dat.damaged"), damaged.bytes) << what;
      }
    }
  }
}

// Where a rename over a file is one step, the same archives are the user's: the unpacker refuses
// them as damaged, the repacker stops at the missing list, and every file stays as it was.
TEST(ArchiveRecoveryLinuxTest, WhereARenameIsOneStepADamagedArchiveIsLeftAsItIs) {
  for (const auto& damaged : kDamaged) {
    for (const std::string program : {"unpacker", "repacker"}) {
      const std::string what = std::string(damaged.what) + ", " + program;
      ScratchDir dir;
      dir.Write("Kavlen2.dat", damaged.bytes);
      dir.Write("$Kavlen2.dat.new", kNew);
      const RunResult r = RunProgram(program, dir, RunOptions{});
      EXPECT_EQ(r.exitCode, program == "unpacker" ? 4 : 1) << what << ": " << r.err;
      if (program == "unpacker") {
        EXPECT_NE(r.err.find("unpacker: Kavlen2.dat is damaged: "), std::string::npos) << what;
      }
      EXPECT_EQ(r.err.find("after a replace"), std::string::npos) << what << ": " << r.err;
      EXPECT_EQ(dir.Read("Kavlen2.dat"), damaged.bytes) << what;
      EXPECT_EQ(dir.Read("$Kavlen2.dat.new"), kNew) << what;
      EXPECT_FALSE(dir.Has("$Kavlen2.dat.damaged")) << what;
    }
  }
}

// On FAT too an archive the unpacker reads is never replaced, whatever its layout, and a backup
// beside one the repacker did not write stays.
TEST(ArchiveRecoveryLinuxTest, OnFatAnArchiveTheUnpackerReadsIsNeverReplaced) {
  const std::string layouts[] = {
      kOld + "x", Le32(2) + RawEntry(38, "OLD.SHP") + RawEntry(52, "END") + "the old member",
      Le32(2) + RawEntry(42, "OLD.SHP") + RawEntry(56, "") + std::string(4, '\0') +
          "the old member"};
  for (const std::string& archive : layouts) {
    for (const std::string program : {"unpacker", "repacker"}) {
      ScratchDir dir;
      dir.Write("Kavlen2.dat", archive);
      dir.Write("$Kavlen2.dat.new", kNew);
      dir.Write("$Kavlen2.dat.old", kNew);
      const RunResult r = RunProgram(program, dir, OnFat());
      EXPECT_EQ(r.exitCode, program == "unpacker" ? 0 : 1) << program << ": " << r.err;
      EXPECT_NE(r.err.find(program + ": $Kavlen2.dat.old was left alone"), std::string::npos)
          << program << ": " << r.err;
      EXPECT_EQ(dir.Read("Kavlen2.dat"), archive) << program;
      EXPECT_EQ(dir.Read("$Kavlen2.dat.new"), kNew) << program;
      EXPECT_EQ(dir.Read("$Kavlen2.dat.old"), kNew) << program;
    }
  }
}

// The backup left beside an archive the repacker did not write is never renamed over by a
// repack's own replace in steps either: the repack stops there with both files as they were.
TEST(ArchiveRecoveryLinuxTest, OnFatABackupLeftAloneIsNotTakenByTheNextReplace) {
  ScratchDir dir;
  const std::string archive = kOld + "x";
  dir.Write("Kavlen2.dat", archive);
  dir.Write("$Kavlen2.dat.old", kNew);
  dir.Write("A.SHP", "a");
  dir.Write("filelst.txt", testing_support::ListOf({"A.SHP"}));
  const RunResult r = testing_support::Repack(dir, OnFat());
  EXPECT_EQ(r.exitCode, 162) << r.out << r.err;
  EXPECT_NE(r.err.find("repacker: $Kavlen2.dat.old was left alone"), std::string::npos) << r.err;
  EXPECT_EQ(dir.Read("Kavlen2.dat"), archive);
  EXPECT_EQ(dir.Read("$Kavlen2.dat.old"), kNew);
}

// A file under the name the damaged archive would be kept under is never replaced: the unpacker
// says what is in the way and reads nothing; the repacker stops there, before it removes the
// complete work file as a leftover.
TEST(ArchiveRecoveryLinuxTest, OnFatAFileUnderTheKeepingNameStopsTheRecovery) {
  for (const std::string program : {"unpacker", "repacker"}) {
    ScratchDir dir;
    const std::string damaged = kNew.substr(0, 30);
    dir.Write("Kavlen2.dat", damaged);
    dir.Write("$Kavlen2.dat.new", kNew);
    dir.Write("$Kavlen2.dat.damaged", "kept by an earlier run");
    dir.Write("A.SHP", "a");
    dir.Write("filelst.txt", testing_support::ListOf({"A.SHP"}));
    const RunResult r = RunProgram(program, dir, OnFat());
    EXPECT_EQ(r.exitCode, program == "unpacker" ? 4 : 162) << program << ": " << r.err;
    EXPECT_NE(r.err.find(program +
                         ": the new archive, complete under $Kavlen2.dat.new, is kept "
                         "there:\n" +
                         program +
                         ": $Kavlen2.dat.damaged is in the way: move it "
                         "away and run again.\n"),
              std::string::npos)
        << program << ": " << r.err;
    EXPECT_EQ(dir.Read("Kavlen2.dat"), damaged) << program;
    EXPECT_EQ(dir.Read("$Kavlen2.dat.new"), kNew) << program;
    EXPECT_EQ(dir.Read("$Kavlen2.dat.damaged"), "kept by an earlier run") << program;
  }
}

// A repack broken off by Ctrl-C at the new archive's flush, just before its rename, over an
// archive in another tool's layout: the next run of either program finds the user's archive as
// it was, byte for byte, whatever the break left beside it.
TEST(ArchiveRecoveryLinuxTest, AfterABrokenOffRepackAForeignArchiveStaysByteForByte) {
  const std::string layouts[] = {
      kOld + "x", Le32(2) + RawEntry(38, "OLD.SHP") + RawEntry(52, "END") + "the old member",
      Le32(2) + RawEntry(42, "OLD.SHP") + RawEntry(56, "") + std::string(4, '\0') +
          "the old member"};
  for (const std::string& archive : layouts) {
    for (const std::string program : {"unpacker", "repacker"}) {
      ScratchDir dir;
      dir.Write("Kavlen2.dat", archive);
      dir.Write("NEW.SHP", "the new member, longer");
      dir.Write("filelst.txt", testing_support::ListOf({"NEW.SHP"}));
      RunOptions broken;
      broken.env = {"LD_PRELOAD=" SLOW_CALLS_PATH, "KAVLEN_BREAK_IN_FSYNC=1",
                    "KAVLEN_SLOW_FSYNC_US=200000", "ASAN_OPTIONS=verify_asan_link_order=0"};
      const RunResult stopped = testing_support::Repack(dir, broken);
      ASSERT_EQ(stopped.exitCode, 255) << stopped.out << stopped.err;
      EXPECT_EQ(dir.Read("Kavlen2.dat"), archive);
      // Without the list the repacker stops at its start (exit 1), after its recovery.
      if (program == "repacker") testing_support::RemoveFile(dir / "filelst.txt");
      const RunResult r = RunProgram(program, dir, RunOptions{});
      EXPECT_EQ(r.exitCode, program == "unpacker" ? 0 : 1) << program << ": " << r.err;
      EXPECT_EQ(r.err.find("after a replace"), std::string::npos) << program << ": " << r.err;
      EXPECT_EQ(dir.Read("Kavlen2.dat"), archive) << program;
    }
  }
}

TEST(ArchiveRecoveryLinuxTest, AWorkArchiveThatCannotBePutInPlaceIsKeptAndNamed) {
  ScratchDir outer;
  SmallDisk disk(outer, "size=256k");
  if (!disk.mounted()) GTEST_SKIP() << "no disk of the test's own: " << disk.reason();
  const std::string archive = BuildArchive({{"NEW.SHP", "new"}});
  testing_support::WriteFile(disk / "$Kavlen2.dat.new", archive);
  testing_support::WriteFile(disk / "filelst.txt", testing_support::ListOf({"NEW.SHP"}));
  ASSERT_TRUE(disk.MakeReadOnly());
  const auto said = [](const std::string& program) {
    return program + ": Kavlen2.dat was missing after a replace that was cut off;\n" + program +
           ": the new archive, complete under $Kavlen2.dat.new, is kept there:\n" + program +
           ": it could not take its place (Read-only file system): rename it to Kavlen2.dat.\n";
  };

  RunResult r = testing_support::Repack(disk.path());
  EXPECT_EQ(r.exitCode, 150);
  EXPECT_TRUE(r.out.ends_with("Runtime error 150 at 0001:004B.\r\n")) << r.out;
  EXPECT_NE(r.err.find(said("repacker")), std::string::npos) << r.err;
  EXPECT_EQ(ReadFile(disk / "$Kavlen2.dat.new"), archive);

  r = testing_support::Unpack(disk.path());
  EXPECT_EQ(r.exitCode, 1);  // no archive: the usage text
  EXPECT_NE(r.err.find(said("unpacker")), std::string::npos) << r.err;
  EXPECT_EQ(ReadFile(disk / "$Kavlen2.dat.new"), archive);
}

}  // namespace
