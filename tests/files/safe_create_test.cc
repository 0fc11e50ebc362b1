// Creating a file to write where the name index holds no spelling of the name: the file is made
// at once, and whatever stands under the name after all is met as the careful way meets it.
#include "files/safe_create.h"

#include <gtest/gtest.h>

#include <string>

#include "files/directory.h"
#include "host/files.h"
#include "tests/support/in_scratch_dir.h"
#include "tests/support/test_support.h"

namespace {

class SafeCreateTest : public testing_support::InScratchDir {
 protected:
  // Writes `bytes` into the created file and closes it.
  void WriteAndClose(const files::Created& created, const std::string& bytes) {
    ASSERT_NE(created.file, host::kNoFile);
    std::size_t written = 0;
    ASSERT_EQ(host::Write(created.file, bytes.data(), bytes.size(), written), 0);
    ASSERT_EQ(host::Close(created.file), 0);
  }
};

TEST_F(SafeCreateTest, WhatAppearedBehindTheIndexIsMetAsIfItHadBeenSeen) {
  if (host::kNamesIgnoreCase) GTEST_SKIP() << "this host keeps no name index";
  files::Directory& names = directory();
  dir_.Write("OUTSIDE", "kept");
  const files::CreateRule rule;
  // The index is read on an empty directory; every file below comes after it, unreported.
  ASSERT_TRUE(names.HoldsNoSpelling("NEW.SHP"));

  const files::Created fresh = files::Create(directory(), "NEW.SHP", rule);
  EXPECT_EQ(fresh.spelling, "NEW.SHP");
  WriteAndClose(fresh, "new");
  EXPECT_EQ(dir_.Read("NEW.SHP"), "new");
  EXPECT_FALSE(names.HoldsNoSpelling("new.shp"));  // its own creation is known at once

  ASSERT_TRUE(testing_support::MakeSymlink("OUTSIDE", dir_ / "LINK.SHP"));
  const files::Created link = files::Create(directory(), "LINK.SHP", rule);
  EXPECT_EQ(link.file, host::kNoFile);
  EXPECT_EQ(link.refusal, files::Refusal::kLink);

  dir_.Write("RO.SHP", "read-only");
  ASSERT_TRUE(testing_support::MakeReadOnly(dir_ / "RO.SHP"));
  const files::Created readOnly = files::Create(directory(), "RO.SHP", rule);
  EXPECT_EQ(readOnly.file, host::kNoFile);
  EXPECT_EQ(readOnly.refusal, files::Refusal::kReadOnly);

  dir_.Write("OLD.SHP", "old bytes");
  const files::Created replaced = files::Create(directory(), "OLD.SHP", rule);
  WriteAndClose(replaced, "x");
  EXPECT_EQ(dir_.Read("OLD.SHP"), "x");

  EXPECT_EQ(dir_.Read("OUTSIDE"), "kept");
  EXPECT_EQ(dir_.Read("RO.SHP"), "read-only");
}

// A name with a case variant in the directory never takes the quick way: it replaces that file
// under its spelling, and no second file differing only in case appears.
TEST_F(SafeCreateTest, NameWithACaseVariantReplacesThatFile) {
  if (host::kNamesIgnoreCase) GTEST_SKIP() << "this host keeps no name index";
  dir_.Write("MEMBER.SHP", "old");
  EXPECT_FALSE(directory().HoldsNoSpelling("member.shp"));
  const files::Created created = files::Create(directory(), "member.shp", files::CreateRule{});
  EXPECT_EQ(created.spelling, "MEMBER.SHP");
  WriteAndClose(created, "new");
  EXPECT_EQ(dir_.Read("MEMBER.SHP"), "new");
  EXPECT_FALSE(dir_.Has("member.shp"));
}

}  // namespace
