// The run's directory keeps its name index true for every name it makes, removes or renames, and
// its view for other threads opens exact names for reading and nothing else.
#include "files/directory.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "dos/file_services.h"
#include "dos/file_sizes.h"
#include "files/safe_open.h"
#include "host/files.h"
#include "tests/support/in_scratch_dir.h"
#include "tests/support/test_support.h"

namespace {

class DirectoryTest : public testing_support::InScratchDir {};

// Each change through the Directory is known to its index at once, with nothing read again: a
// create gives the name a case variant, a rename moves it, a removal takes it away.
TEST_F(DirectoryTest, ItsOwnChangesKeepItsIndexTrue) {
  if (host::kNamesIgnoreCase) GTEST_SKIP() << "this host keeps no name index";
  files::Directory& names = directory();
  dir_.Write("KEEP.SHP", "x");
  std::filesystem::create_directory("SUB.DIR");
  EXPECT_EQ(names.CaseVariant("keep.shp"), "KEEP.SHP");  // the index is read here, once

  host::FileHandle file = host::kNoFile;
  ASSERT_EQ(names.Open("A.SHP", host::kWrite | host::kCreate | host::kExclusive, file), 0);
  ASSERT_EQ(host::Close(file), 0);
  EXPECT_EQ(names.CaseVariant("a.shp"), "A.SHP");
  EXPECT_FALSE(names.HoldsNoSpelling("a.shp"));

  ASSERT_EQ(names.Rename("A.SHP", "B.SHP"), 0);
  EXPECT_EQ(names.CaseVariant("a.shp"), "a.shp");
  EXPECT_EQ(names.CaseVariant("b.shp"), "B.SHP");

  ASSERT_EQ(names.Remove("B.SHP"), 0);
  EXPECT_EQ(names.CaseVariant("b.shp"), "b.shp");
  ASSERT_EQ(names.RemoveDurably("KEEP.SHP"), 0);
  EXPECT_EQ(names.CaseVariant("keep.shp"), "keep.shp");
  EXPECT_EQ(dir_.Names(), std::vector<std::string>{"SUB.DIR"});

  // A removal that fails leaves the name where it is, and in the index.
  EXPECT_NE(names.Remove("SUB.DIR"), 0);
  EXPECT_EQ(names.CaseVariant("sub.dir"), "SUB.DIR");
  EXPECT_EQ(dir_.Names(), std::vector<std::string>{"SUB.DIR"});
}

// The look-ahead's workers open through ExactReads: the exact spelling, for reading only, and
// never the name index, which stays unread.
TEST_F(DirectoryTest, ExactReadsOpenOnlyExactNamesForReading) {
  dir_.Write("FILE.SHP", "four");
  const files::ExactReads reads(directory());
  struct Case {
    const char* name;
    dos::Access access;
    std::uint16_t error;
  };
  const Case cases[] = {
      {"FILE.SHP", dos::Access::kReadOnly, 0},
      {"FILE.SHP", dos::Access::kReadIfWritable, 0},
      {"FILE.SHP", dos::Access::kReadWrite, dos::kInvalidAccess},
      {"FILE.SHP", dos::Access::kWriteOnly, dos::kInvalidAccess},
      {"F*.SHP", dos::Access::kReadOnly, dos::kFileNotFound},
      // Only where names keep their case is a case variant another name, which these never find.
      {"file.shp", dos::Access::kReadOnly,
       static_cast<std::uint16_t>(host::kNamesIgnoreCase ? 0 : dos::kFileNotFound)},
  };
  for (const Case& c : cases) {
    dos::Handle h = dos::kNoHandle;
    std::int64_t size = -1;
    EXPECT_EQ(dos::Open(reads, c.name, c.access, h, &size), c.error) << c.name;
    EXPECT_EQ(h != dos::kNoHandle, c.error == 0) << c.name;
    if (h == dos::kNoHandle) continue;
    EXPECT_EQ(size, 4) << c.name;
    std::size_t written = 0;
    EXPECT_NE(dos::Write(h, "x", 1, written), 0) << c.name;  // opened for reading alone
    EXPECT_EQ(dos::Close(h), 0);
  }
  EXPECT_EQ(dos::ProbeFileSize(reads, "FILE.SHP").size, 4);
  EXPECT_EQ(dir_.Read("FILE.SHP"), "four");
  // What the pass's own directory finds by the case rule, the view leaves to it.
  EXPECT_EQ(dos::ProbeFileSize(directory(), "file.shp").size, 4);
}

}  // namespace
