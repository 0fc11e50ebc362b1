// A complete work archive that cannot be put in place (here on a disk mounted read-only) is no
// leftover: it is kept, the line says which file to rename, and the repacker stops at once.
#include <string>

#include <gtest/gtest.h>

#include "tests/support/programs.h"
#include "tests/support/small_disk.h"
#include "tests/support/test_support.h"

namespace {

using testing_support::BuildArchive;
using testing_support::ReadFile;
using testing_support::RunResult;
using testing_support::ScratchDir;
using testing_support::SmallDisk;

TEST(ArchiveRecoveryLinuxTest, AWorkArchiveThatCannotBePutInPlaceIsKeptAndNamed) {
  ScratchDir outer;
  SmallDisk disk(outer, "size=256k");
  if (!disk.mounted()) GTEST_SKIP() << "no disk of the test's own: " << disk.reason();
  const std::string archive = BuildArchive({{"NEW.SHP", "new"}});
  testing_support::WriteFile(disk / "$Kavlen2.dat.new", archive);
  testing_support::WriteFile(disk / "filelst.txt", testing_support::ListOf({"NEW.SHP"}));
  ASSERT_TRUE(disk.MakeReadOnly());
  const std::string said =
      ": Kavlen2.dat was missing after a replace that was cut off, and the new archive, complete "
      "under $Kavlen2.dat.new, could not be put in its place (Read-only file system); "
      "$Kavlen2.dat.new was kept: rename it to Kavlen2.dat.\n";

  RunResult r = testing_support::Repack(disk.path());
  EXPECT_EQ(r.exitCode, 150);
  EXPECT_TRUE(r.out.ends_with("Runtime error 150 at 0001:004B.\r\n")) << r.out;
  EXPECT_NE(r.err.find("repacker" + said), std::string::npos) << r.err;
  EXPECT_EQ(ReadFile(disk / "$Kavlen2.dat.new"), archive);

  r = testing_support::Unpack(disk.path());
  EXPECT_EQ(r.exitCode, 1);  // no archive: the usage text
  EXPECT_NE(r.err.find("unpacker" + said), std::string::npos) << r.err;
  EXPECT_EQ(ReadFile(disk / "$Kavlen2.dat.new"), archive);
}

}  // namespace
