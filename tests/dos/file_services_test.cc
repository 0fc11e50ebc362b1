// The DOS-style file services and the repacker's file and number helpers, in a scratch
// directory.
#include "dos/file_services.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dos/file_sizes.h"
#include "format/cp437.h"
#include "tests/support/entry_search.h"
#include "tests/support/in_scratch_dir.h"
#include "tests/support/test_support.h"

namespace {

using dos::FileExists;
using dos::FileSizeOf;
using testing_support::InScratchDir;

class FileServicesTest : public InScratchDir {};

TEST_F(FileServicesTest, PresenceAndSizeOverEveryKindOfName) {
  dir_.Write("PRESENT.SHP", "12345");
  dir_.Write("EMPTY.SHP", "");
  dir_.Write("READONLY.SHP", "abc");
  ASSERT_TRUE(
      testing_support::MakeReadOnly("READONLY.SHP"));  // read-only for everyone, root included
  dir_.Write(".hidden", "hidden!");
  dir_.Write("UPPER.SHP", "upper");
  ASSERT_TRUE(testing_support::MakeDirectory("FOLDER.SHP"));
  // A FIFO and a dangling link where the host has them (Linux).
  const bool posixKinds = testing_support::kPosixFileKinds;
  if (posixKinds) {
    ASSERT_TRUE(testing_support::MakeFifo("PIPE.SHP"));
    ASSERT_TRUE(testing_support::MakeSymlink("GONE.SHP", "DANGLING.SHP"));
  }
  const std::string long79(79, 'L');
  dir_.Write(long79, "seventy-nine");
  // A PC name whose UTF-8 spelling (64 bytes) is too long for the spelling's own buffer.
  const std::string longPc = std::string(20, '\xB0') + ".SHP";
  dir_.Write(format::NameToUtf8(longPc), "long");
  struct Case {
    std::string name;
    bool exists;
    std::int32_t size;
  } cases[] = {
      {"PRESENT.SHP", true, 5},
      {"ABSENT.SHP", false, -1},
      {"EMPTY.SHP", true, 0},
      {"READONLY.SHP", true, -1},  // present, but cannot be opened for writing
      {".hidden", true, 7},
      {"upper.shp", true, 5},  // found without regard to case
      {"Upper.Shp", true, 5},
      {"FOLDER.SHP", false, -1},  // a directory is no file
      {"PIPE.SHP", true, -1},     // not a directory, but no file to read either
      {"DANGLING.SHP", false, -1},
      {"*.SHP", false, -1},  // wildcards match, but never open a file
      {"PRESENT.SH?", false, -1},
      {"*.NONE", false, -1},
      {long79 + "XYZ", false, 12},  // the size is asked of the first 79 characters only
      {"", false, -1},
      {longPc, true, 4},
      {std::string(20, '\xB0') + ".shp", true, 4},  // by the case rule
  };
  for (const Case& c : cases) {
    if (!posixKinds && (c.name == "PIPE.SHP" || c.name == "DANGLING.SHP")) continue;
    EXPECT_EQ(FileExists(directory(), c.name), c.exists) << c.name;
    EXPECT_EQ(FileSizeOf(directory(), c.name), c.size) << c.name;
    EXPECT_EQ(dos::ProbeListedFile(directory(), c.name).size, c.size) << c.name;
  }
}

TEST_F(FileServicesTest, EntryFoundAdmitsEveryKindOfEntryAndWildcards) {
  dir_.Write("A.SHP", "x");
  ASSERT_TRUE(testing_support::MakeDirectory("SUB"));
  EXPECT_TRUE(testing_support::EntryFound(directory(), "A.SHP"));
  EXPECT_TRUE(testing_support::EntryFound(directory(), "a.shp"));
  EXPECT_TRUE(testing_support::EntryFound(directory(), "SUB"));
  EXPECT_TRUE(testing_support::EntryFound(directory(), "*.shp"));
  EXPECT_TRUE(testing_support::EntryFound(directory(), "?.SHP"));
  EXPECT_FALSE(testing_support::EntryFound(directory(), "B.SHP"));
  EXPECT_FALSE(testing_support::EntryFound(directory(), "*.PAL"));
}

// FileSizeOf opens without searching first: wherever the search finds nothing, the open must
// find nothing too, with no error left behind.
TEST_F(FileServicesTest, FileSizeOfRefusesEveryNameTheSearchRefuses) {
  dir_.Write("FILE", "data");
  dir_.Write(".hidden", "hidden!");
  ASSERT_TRUE(testing_support::MakeDirectory("DIR"));
  if (testing_support::kPosixFileKinds) {
    ASSERT_TRUE(testing_support::MakeSymlink("GONE", "DANGLING"));
    ASSERT_TRUE(testing_support::MakeSymlink("LOOP", "LOOP"));
    ASSERT_TRUE(testing_support::MakeSymlink("DIR", "DIRLINK"));
  }
  const std::string long79(79, 'L');
  dir_.Write(long79, "seventy-nine");
  const std::string names[] = {"FILE",
                               "file",
                               "ABSENT",
                               "",
                               "DIR",
                               "dir",
                               "DIRLINK",
                               "DANGLING",
                               "LOOP",
                               "FILE/X",
                               "DIR/ABSENT",
                               "MISSING/X",
                               "*",
                               "F*",
                               "?ILE",
                               "*/FILE",
                               "D?R",
                               ".hidden",
                               ".HIDDEN",
                               long79 + "*",
                               long79 + "X",
                               std::string(80, 'L'),
                               std::string(300, 'N'),
                               "FILE\\"};
  for (const std::string& name : names) {
    const dos::FileSize probe = dos::ProbeFileSize(directory(), name);
    if (!testing_support::EntryFound(directory(), name)) {
      EXPECT_EQ(probe.size, -1) << name;
      EXPECT_NE(probe.openError, 0) << name;
    }
    EXPECT_EQ(probe.closeError, 0) << name;
    EXPECT_EQ(FileSizeOf(directory(), name), probe.size) << name;
    // The check's look, by status where it tells as much, gives the same answer, and of a
    // file the stamp the open gives.
    const dos::FileSize looked = dos::ProbeListedFile(directory(), name);
    EXPECT_EQ(looked.size, probe.size) << name;
    if (probe.size != -1) {
      EXPECT_EQ(looked.stamp, probe.stamp) << name;
    }
  }
  EXPECT_EQ(FileSizeOf(directory(), long79 + "*"), 12);  // cut to 79 characters before either looks
  EXPECT_EQ(FileSizeOf(directory(), ".HIDDEN"), 7);      // hidden files count, by the case rule too
}

TEST_F(FileServicesTest, HugeFileGivesTheLargestSize) {
  dir_.Write("HUGE.SHP", "");
  ASSERT_TRUE(testing_support::ResizeFile("HUGE.SHP", 3LL << 30));  // sparse: 3 GiB
  EXPECT_EQ(FileSizeOf(directory(), "HUGE.SHP"), 2147483647);
  EXPECT_EQ(dos::ProbeListedFile(directory(), "HUGE.SHP").size, 2147483647);
}

// DOS reads a name up to its first zero byte: what follows it neither names another file nor
// makes the name a wildcard, for the case rule as for the exact name.
TEST_F(FileServicesTest, ANameEndsAtItsFirstZeroByte) {
  dir_.Write("AB", "four");
  using namespace std::string_literals;
  for (const std::string& name : {"AB\0x"s, "ab\0x"s, "AB\0*"s, "ab\0?"s}) {
    EXPECT_EQ(FileSizeOf(directory(), name), 4) << testing::PrintToString(name);
    EXPECT_EQ(dos::ProbeListedFile(directory(), name).size, 4) << testing::PrintToString(name);
    EXPECT_TRUE(dos::FileExists(directory(), name)) << testing::PrintToString(name);
  }
}

TEST_F(FileServicesTest, FailuresGiveDosErrorNumbers) {
  dir_.Write("FILE", "data");
  dir_.Write("RO", "data");
  ASSERT_TRUE(testing_support::MakeReadOnly("RO"));
  ASSERT_TRUE(testing_support::MakeDirectory("DIR"));
  dos::Handle h;
  EXPECT_EQ(dos::Open(directory(), "MISSING", dos::Access::kReadOnly, h), dos::kFileNotFound);
  EXPECT_EQ(h, dos::kNoHandle);
  EXPECT_EQ(dos::Open(directory(), "FILE/X", dos::Access::kReadOnly, h), dos::kPathNotFound);
  EXPECT_EQ(dos::Open(directory(), "DIR", dos::Access::kReadOnly, h), dos::kAccessDenied);
  EXPECT_EQ(dos::Open(directory(), "DIR", dos::Access::kReadWrite, h), dos::kAccessDenied);
  EXPECT_EQ(dos::Open(directory(), "RO", dos::Access::kReadWrite, h), dos::kAccessDenied);
  EXPECT_EQ(dos::Open(directory(), "RO", dos::Access::kReadIfWritable, h), dos::kAccessDenied);
  EXPECT_EQ(dos::Open(directory(), "DIR", dos::Access::kReadIfWritable, h), dos::kAccessDenied);
  EXPECT_EQ(dos::Open(directory(), "F*", dos::Access::kReadOnly, h), dos::kFileNotFound);
  EXPECT_EQ(dos::Create(directory(), "RO", h), dos::kAccessDenied);
  EXPECT_EQ(dos::Create(directory(), "DIR", h), dos::kAccessDenied);
  EXPECT_EQ(dos::Delete(directory(), "RO"), dos::kAccessDenied);
  EXPECT_EQ(dos::Delete(directory(), "MISSING"), dos::kFileNotFound);
  EXPECT_EQ(dir_.Read("RO"), "data");
  // A link is never written through, nor read for an archive; only a plain read follows it.
  if (testing_support::MakeSymlink("FILE", "LINK")) {
    EXPECT_EQ(dos::Open(directory(), "LINK", dos::Access::kReadWrite, h), dos::kAccessDenied);
    EXPECT_EQ(dos::Open(directory(), "LINK", dos::Access::kWriteOnly, h), dos::kAccessDenied);
    EXPECT_EQ(dos::Open(directory(), "LINK", dos::Access::kReadIfWritable, h), dos::kAccessDenied);
    ASSERT_EQ(dos::Open(directory(), "LINK", dos::Access::kReadOnly, h), 0);
    EXPECT_EQ(dos::Close(h), 0);
    EXPECT_EQ(dir_.Read("FILE"), "data");
  }

  // Operations on a file that is not open, and on a handle opened for reading only.
  std::size_t n = 0;
  char buffer[8];
  EXPECT_EQ(dos::Read(dos::kNoHandle, buffer, sizeof buffer, n), dos::kFileNotOpen);
  dos::Handle closed = dos::kNoHandle;
  EXPECT_EQ(dos::Close(closed), dos::kFileNotOpen);
  ASSERT_EQ(dos::Open(directory(), "RO", dos::Access::kReadOnly, h), 0);
  // POSIX calls it a bad descriptor; Windows, like DOS, denies the access.
  EXPECT_EQ(dos::Write(h, "x", 1, n),
            testing_support::kWindowsHost ? dos::kAccessDenied : dos::kInvalidHandle);
  EXPECT_EQ(dos::Close(h), 0);
  EXPECT_EQ(h, dos::kNoHandle);
  // A writable file opened as such is still open for reading only: nothing asked for writing.
  ASSERT_EQ(dos::Open(directory(), "FILE", dos::Access::kReadIfWritable, h), 0);
  EXPECT_EQ(dos::Write(h, "x", 1, n),
            testing_support::kWindowsHost ? dos::kAccessDenied : dos::kInvalidHandle);
  EXPECT_EQ(dos::Read(h, buffer, sizeof buffer, n), 0);
  EXPECT_EQ(n, 4u);
  EXPECT_EQ(dos::Close(h), 0);
}

TEST_F(FileServicesTest, CreateReplacesTheFileTheNameRefersTo) {
  dir_.Write("KAVLEN2.DAT", "old contents");
  dos::Handle h;
  ASSERT_EQ(dos::Create(directory(), "Kavlen2.dat", h), 0);
  std::size_t n = 0;
  ASSERT_EQ(dos::Write(h, "new", 3, n), 0);
  ASSERT_EQ(dos::Close(h), 0);
  EXPECT_EQ(dir_.Names(), std::vector<std::string>{"KAVLEN2.DAT"});
  EXPECT_EQ(dir_.Read("KAVLEN2.DAT"), "new");
  std::int64_t position = 0;
  ASSERT_EQ(dos::Open(directory(), "kavlen2.dat", dos::Access::kReadWrite, h), 0);
  EXPECT_EQ(dos::Seek(h, 0, dos::Origin::kEnd, position), 0);
  EXPECT_EQ(position, 3);
  EXPECT_EQ(dos::Seek(h, -1, dos::Origin::kStart, position), dos::kInvalidAccess);
  EXPECT_EQ(dos::Close(h), 0);
}

// A work file is made and removed under exactly its name: where names keep their case, a file
// spelled otherwise is another's and stays (on Windows it is the work file itself). A stop's
// removal takes only the file of the identity it made.
TEST_F(FileServicesTest, WorkFilesGoUnderTheirExactNamesAndAStopsOwnByIdentityAlone) {
  dir_.Write("$KAVLEN2.TMP", "the user's");
  dos::Handle h = dos::kNoHandle;
  ASSERT_EQ(dos::CreateWorkFile(directory(), "$Kavlen2.tmp", h), 0);
  std::size_t n = 0;
  ASSERT_EQ(dos::Write(h, "work", 4, n), 0);
  ASSERT_EQ(dos::Close(h), 0);
  if (testing_support::kWindowsHost) {
    EXPECT_EQ(dir_.Names(), std::vector<std::string>{"$KAVLEN2.TMP"});
    EXPECT_EQ(dir_.Read("$KAVLEN2.TMP"), "work");
  } else {
    EXPECT_EQ(dir_.Names(), (std::vector<std::string>{"$KAVLEN2.TMP", "$Kavlen2.tmp"}));
    EXPECT_EQ(dir_.Read("$KAVLEN2.TMP"), "the user's");
    EXPECT_EQ(dir_.Read("$Kavlen2.tmp"), "work");
  }
  EXPECT_EQ(dos::RemoveWorkFile(directory(), "$Kavlen2.tmp"), 0);
  EXPECT_EQ(dos::RemoveWorkFile(directory(), "$Kavlen2.tmp"), 0);  // nothing there is no error
  EXPECT_EQ(dir_.Names(), testing_support::kWindowsHost ? std::vector<std::string>{}
                                                        : std::vector<std::string>{"$KAVLEN2.TMP"});

  const std::string name = "$Kavlen2.dat.new";
  ASSERT_EQ(dos::CreateWorkFile(directory(), name, h), 0);
  dos::FileStamp made;
  ASSERT_EQ(dos::Stamp(h, made), 0);
  ASSERT_EQ(dos::Close(h), 0);
  // Another file in its place, made while the first one was there, so that it is not the same.
  dir_.Write("OTHER", "someone else's");
  ASSERT_TRUE(testing_support::RemoveFile(dir_ / name));
  ASSERT_TRUE(testing_support::RenameFile(dir_ / "OTHER", dir_ / name));
  EXPECT_EQ(dos::RemoveOwnWorkFile(directory(), name, made), dos::kAccessDenied);
  EXPECT_EQ(dir_.Read(name), "someone else's");
  dos::FileStamp theirs;
  ASSERT_EQ(dos::Open(directory(), name, dos::Access::kReadOnly, h, nullptr, &theirs), 0);
  ASSERT_EQ(dos::Close(h), 0);
  EXPECT_EQ(dos::RemoveOwnWorkFile(directory(), name, theirs), 0);
  EXPECT_FALSE(dir_.Has(name));
  EXPECT_EQ(dos::RemoveOwnWorkFile(directory(), name, theirs), 0);
}

}  // namespace
