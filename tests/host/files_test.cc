// The host's file calls on this host, in a scratch directory of its own.
#include "host/files.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "dos/file_services.h"
#include "tests/support/in_scratch_dir.h"
#include "tests/support/test_support.h"

namespace {

using testing_support::InScratchDir;

// Runs the host's file calls on real files and checks each outcome through dir_, the scratch
// directory that the base class supplies. A test puts files in place with dir_.Write, works on
// them by relative name through host calls, and reads contents or names back through dir_. Success
// is 0 and results arrive in reference arguments, so ASSERT_EQ stops a test before it goes on with
// a handle or status that a failed call did not deliver. Steps within a test depend on their
// order, as later ones use the position and contents that earlier ones left.
class HostFilesTest : public InScratchDir {};

TEST_F(HostFilesTest, PositionalReadsLeaveThePositionAndRenameReplaces) {
  dir_.Write("DATA", "0123456789");
  dir_.Write("OLD", "old");
  host::FileHandle file = host::kNoFile;
  ASSERT_EQ(host::Open("DATA", host::kRead | host::kWrite, file), 0);
  char bytes[4] = {};
  std::size_t got = 0;
  ASSERT_EQ(host::Read(file, bytes, 2, got), 0);
  EXPECT_EQ(std::string(bytes, got), "01");
  // Reads at offset 6 while the handle's own position stands at 2. The plain Read further down
  // proves that the position did not move: it gets "23", not bytes from behind offset 6.
  ASSERT_EQ(host::ReadAt(file, 6, bytes, 4, got), 0);
  EXPECT_EQ(std::string(bytes, got), "6789");
  ASSERT_EQ(host::ReadAt(file, 20, bytes, 4, got), 0);  // past the end: nothing, no error
  EXPECT_EQ(got, 0u);
  ASSERT_EQ(host::Read(file, bytes, 2, got), 0);
  EXPECT_EQ(std::string(bytes, got), "23");
  std::int64_t position = -1;
  // A seek by 0 from the current position moves nothing and just reports it: two reads of 2 bytes
  // give 4.
  ASSERT_EQ(host::Seek(file, 0, host::SeekFrom::kCurrent, position), 0);
  EXPECT_EQ(position, 4);
  std::size_t written = 0;
  // Lands on offsets 4 to 6, over "456". The "7" at offset 7 stays, and cutting the file to 8
  // bytes then drops "89".
  ASSERT_EQ(host::Write(file, "\r\n\x1A", 3, written), 0);
  EXPECT_EQ(written, 3u);
  ASSERT_EQ(host::Truncate(file, 8), 0);
  ASSERT_EQ(host::Flush(file), 0);
  ASSERT_EQ(host::Close(file), 0);
  EXPECT_EQ(dir_.Read("DATA"), std::string("0123\r\n\x1A"
                                           "7"));  // byte for byte, no text mode

  // OLD exists already, so a rename that refuses an existing target would fail here.
  ASSERT_EQ(host::RenameReplacing("DATA", "OLD"), 0);
  EXPECT_EQ(dir_.Names(), std::vector<std::string>{"OLD"});
  EXPECT_EQ(dir_.Read("OLD"), std::string("0123\r\n\x1A"
                                          "7"));
}

// The position a stream of reads and writes goes on from, after a seek from each origin, a seek
// that fails and a truncation, none of which may move it but the seek.
TEST_F(HostFilesTest, SeeksAndTruncationMoveThePositionOnlyAsTheySay) {
  dir_.Write("DATA", "0123456789");
  host::FileHandle file = host::kNoFile;
  ASSERT_EQ(host::Open("DATA", host::kRead | host::kWrite, file), 0);
  char bytes[4] = {};
  std::size_t got = 0, written = 0;
  std::int64_t position = -1;
  ASSERT_EQ(host::Seek(file, -3, host::SeekFrom::kEnd, position), 0);
  EXPECT_EQ(position, 7);
  ASSERT_EQ(host::Read(file, bytes, 2, got), 0);
  EXPECT_EQ(std::string(bytes, got), "78");
  ASSERT_EQ(host::Seek(file, -4, host::SeekFrom::kCurrent, position), 0);
  EXPECT_EQ(position, 5);
  EXPECT_NE(host::Seek(file, -6, host::SeekFrom::kCurrent, position), 0);  // before the start
  ASSERT_EQ(host::Read(file, bytes, 1, got), 0);                           // from where it was
  EXPECT_EQ(std::string(bytes, got), "5");
  ASSERT_EQ(host::Truncate(file, 3), 0);
  ASSERT_EQ(host::Seek(file, 0, host::SeekFrom::kCurrent, position), 0);
  EXPECT_EQ(position, 6);
  ASSERT_EQ(host::Read(file, bytes, 4, got), 0);  // past the new end
  EXPECT_EQ(got, 0u);
  ASSERT_EQ(host::Write(file, "W", 1, written), 0);  // at 6: the gap reads as zero bytes
  ASSERT_EQ(host::Seek(file, 12, host::SeekFrom::kStart, position), 0);
  ASSERT_EQ(host::Write(file, "XY", 2, written), 0);
  ASSERT_EQ(host::Seek(file, 0, host::SeekFrom::kEnd, position), 0);
  EXPECT_EQ(position, 14);
  ASSERT_EQ(host::Close(file), 0);
  EXPECT_EQ(dir_.Read("DATA"), std::string("012\0\0\0W\0\0\0\0\0XY", 14));
}

// One thread reads a file through at positions of its own while another reads it on from its
// position, on one handle (as the look-ahead reads the list beside the pass): neither sees the
// other's bytes.
TEST_F(HostFilesTest, ReadsAtAPositionBesideAStreamOnOneHandle) {
  std::string bytes(1 << 16, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 % 251);
  dir_.Write("LIST", bytes);
  host::FileHandle file = host::kNoFile;
  ASSERT_EQ(host::Open("LIST", host::kRead, file), 0);
  std::atomic<bool> streamed{false};
  std::atomic<std::size_t> wrong{0}, positional{0};
  std::thread scout([&] {
    for (std::int64_t at = 0; !streamed.load() || positional.load() < 1000;
         at = (at + 4093) % 65000) {
      char got[37];
      std::size_t n = 0;
      if (host::ReadAt(file, at, got, sizeof got, n) != 0 || n != sizeof got ||
          bytes.compare(static_cast<std::size_t>(at), n, got, n) != 0)
        ++wrong;
      ++positional;
    }
  });
  std::string stream;
  for (;;) {
    char chunk[16];
    std::size_t n = 0;
    if (host::Read(file, chunk, sizeof chunk, n) != 0 || n == 0) break;
    stream.append(chunk, n);
  }
  streamed = true;
  scout.join();
  ASSERT_EQ(host::Close(file), 0);
  EXPECT_EQ(wrong.load(), 0u);
  EXPECT_TRUE(stream == bytes) << "the stream read " << stream.size() << " bytes";
}

TEST_F(HostFilesTest, ExclusiveCreateStatusAndSearch) {
  dir_.Write("A.SHP", "aa");
  host::FileHandle file = host::kNoFile;
  EXPECT_NE(host::Open("A.SHP", host::kWrite | host::kCreate | host::kExclusive, file), 0);
  ASSERT_EQ(host::Open("NEW.PAL", host::kWrite | host::kCreate | host::kExclusive, file), 0);
  // Two handles opened one after the other on the same file must report the same device and
  // number.
  host::FileStatus first, again;
  ASSERT_EQ(host::StatusOf(file, first), 0);
  EXPECT_EQ(first.kind, host::FileKind::kRegular);
  EXPECT_EQ(first.links, 1u);
  ASSERT_EQ(host::Close(file), 0);
  ASSERT_EQ(host::Open("NEW.PAL", host::kRead, file), 0);
  ASSERT_EQ(host::StatusOf(file, again), 0);
  ASSERT_EQ(host::Close(file), 0);
  EXPECT_EQ(again.device, first.device);  // the identity the unpacker compares
  EXPECT_EQ(again.number, first.number);

  ASSERT_TRUE(testing_support::MakeReadOnly("A.SHP"));
  host::FileStatus st;
  ASSERT_EQ(host::StatusOfName("A.SHP", true, st), 0);
  EXPECT_TRUE(st.readOnly);
  EXPECT_EQ(st.attributes & dos::kReadOnlyAttribute, dos::kReadOnlyAttribute);
  EXPECT_EQ(st.size, 2);
  EXPECT_EQ(host::StatusOfName("MISSING", true, st), host::kErrorNotFound);

  std::vector<std::string> found;
  // NEW.PAL lies in the directory too and must not be reported.
  ASSERT_EQ(host::ListMatching(".", "*.shp",
                               [&](const std::string& name) {
                                 found.push_back(name);
                                 return true;
                               }),
            0);
  EXPECT_EQ(found, std::vector<std::string>{"A.SHP"});  // without regard to case
  found.clear();
  // A search without a match still returns 0; the empty result is told by the callback not being
  // called.
  ASSERT_EQ(host::ListMatching(".", "*.NONE",
                               [&](const std::string& name) {
                                 found.push_back(name);
                                 return true;
                               }),
            0);
  EXPECT_TRUE(found.empty());
}

// A name is taken up to its first zero byte, and in UTF-8 (on Windows spelled in UTF-16 for the
// calls): a caller may hand over a buffer of its own, and a name beyond ASCII finds its file.
TEST_F(HostFilesTest, NamesEndAtTheirFirstZeroByteAndAreUtf8) {
  const std::string greek = "\u00DF\u0393\u03A3\u2591.PAL";
  dir_.Write(greek, "greek");
  dir_.Write("A.SHP", "a");
  for (const std::string& name :
       {greek, greek + std::string("\0.SHP", 5), std::string("A.SHP\0B", 7)}) {
    host::FileHandle file = host::kNoFile;
    ASSERT_EQ(host::Open(name, host::kRead, file), 0) << name;
    host::FileStatus opened, named;
    ASSERT_EQ(host::StatusOf(file, opened), 0);
    ASSERT_EQ(host::Close(file), 0);
    ASSERT_EQ(host::StatusOfName(name.c_str(), false, named), 0) << name;
    EXPECT_EQ(named.size, opened.size) << name;
    EXPECT_EQ(named.number, opened.number) << name;
  }
  host::FileHandle file = host::kNoFile;
  EXPECT_NE(host::Open(std::string("\0A.SHP", 6), host::kRead, file), 0);  // an empty name
}

}  // namespace
