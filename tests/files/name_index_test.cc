// The current directory's names as the programs' own creations and deletions change them.
#include "files/name_index.h"

#include <gtest/gtest.h>

#include "files/directory.h"
#include "host/files.h"
#include "tests/support/in_scratch_dir.h"
#include "tests/support/test_support.h"

namespace {

class NameIndexTest : public testing_support::InScratchDir {};

TEST_F(NameIndexTest, FollowsTheProgramsOwnCreationsAndDeletions) {
  if (host::kNamesIgnoreCase)
    GTEST_SKIP() << "needs a case-sensitive file system; this host keeps no name index";
  files::NameIndex names;
  EXPECT_EQ(names.CaseVariant("a.shp"), "a.shp");  // loads the (empty) index
  dir_.Write("A.SHP", "x");
  names.Added("A.SHP");
  EXPECT_EQ(names.CaseVariant("a.shp"), "A.SHP");
  ASSERT_TRUE(testing_support::RemoveFile("A.SHP"));
  names.Removed("A.SHP");
  EXPECT_EQ(names.CaseVariant("a.shp"), "a.shp");
}

// Read ahead on a thread of its own, the index answers as one read on the first question does,
// and a creation reported while the reading may still run is kept.
TEST_F(NameIndexTest, ReadAheadAnswersAsReadOnTheFirstQuestion) {
  if (host::kNamesIgnoreCase)
    GTEST_SKIP() << "needs a case-sensitive file system; this host keeps no name index";
  for (int i = 0; i < 3000; ++i) dir_.Write("F" + std::to_string(i) + ".SHP", "");
  dir_.Write("Mixed.Shp", "");
  files::NameIndex names;
  names.LoadAhead();
  dir_.Write("NEW.SHP", "");
  names.Added("NEW.SHP");
  names.LoadAhead();  // a second call while it reads, or after, changes nothing
  EXPECT_EQ(names.CaseVariant("new.shp"), "NEW.SHP");
  EXPECT_EQ(names.CaseVariant("MIXED.SHP"), "Mixed.Shp");
  EXPECT_EQ(names.CaseVariant("f2999.shp"), "F2999.SHP");
  EXPECT_EQ(names.CaseVariant("absent.shp"), "absent.shp");
  names.Reset();
  names.LoadAhead();
  names.Reset();  // waits for the reading it forgets
  EXPECT_EQ(names.CaseVariant("mixed.shp"), "Mixed.Shp");
}

// Each run holds its own directory while it lives: what it learnt goes with it, so a later run
// meets the directory as it is, and what the earlier run learnt stays its own.
TEST_F(NameIndexTest, EachRunLearnsTheDirectoryAfresh) {
  if (host::kNamesIgnoreCase)
    GTEST_SKIP() << "needs a case-sensitive file system; this host keeps no name index";
  files::Directory& outer = directory();
  EXPECT_EQ(outer.CaseVariant("a.shp"), "a.shp");  // loads the (empty) index
  dir_.Write("A.SHP", "x");                        // behind the index's back
  {
    files::Directory run;
    EXPECT_EQ(run.CaseVariant("a.shp"), "A.SHP");
  }
  EXPECT_EQ(outer.CaseVariant("a.shp"), "a.shp");  // what the outer run learnt stays its own
}

}  // namespace
