// The current directory's names as the programs' own creations and deletions change them.
#include <gtest/gtest.h>

#include "files/name_index.h"
#include "host/files.h"
#include "tests/support/in_scratch_dir.h"
#include "tests/support/test_support.h"

namespace {

class NameIndexTest : public testing_support::InScratchDir {};

TEST_F(NameIndexTest, FollowsTheProgramsOwnCreationsAndDeletions) {
  if (host::kNamesIgnoreCase)
    GTEST_SKIP() << "needs a case-sensitive file system; this host keeps no name index";
  auto& names = files::CurrentDirectoryNames();
  EXPECT_EQ(names.CaseVariant("a.shp"), "a.shp");  // loads the (empty) index
  dir_.Write("A.SHP", "x");
  names.Added("A.SHP");
  EXPECT_EQ(names.CaseVariant("a.shp"), "A.SHP");
  ASSERT_TRUE(testing_support::RemoveFile("A.SHP"));
  names.Removed("A.SHP");
  EXPECT_EQ(names.CaseVariant("a.shp"), "a.shp");
}

}  // namespace
