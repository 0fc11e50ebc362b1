// The archive's directory entries, encoded and decoded independent of byte order.
#include "format/archive_format.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "tests/support/test_support.h"

namespace {

using format::DecodeEntry;
using format::EncodeEntry;
using format::EntryBytes;
using format::MakeEntry;

// Takes the first 17 bytes of `raw`, which must hold at least that many, since the copy doesn't
// look at its length.
EntryBytes BytesOf(const std::string& raw) {
  EntryBytes bytes{};
  std::copy_n(raw.begin(), bytes.size(), bytes.begin());
  return bytes;
}

TEST(ArchiveFormatTest, EncodesOffsetLittleEndianAndPadsTheName) {
  EntryBytes bytes = EncodeEntry(MakeEntry(0x04030201u, "AB.SHP"));
  // The length 17 is given because the literal holds zero bytes. The literal is split after \x04
  // because A and B are hex digits and would be read into that escape.
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), std::string("\x01\x02\x03\x04"
                                                                 "AB.SHP\0\0\0\0\0\0"
                                                                 "\0",
                                                                 17));
}

TEST(ArchiveFormatTest, TwelveCharacterNameFillsTheFieldAndTheTerminatorEndsIt) {
  EntryBytes bytes = EncodeEntry(MakeEntry(21, "ABCDEFGH.SHP"));
  EXPECT_EQ(std::string(bytes.begin() + 4, bytes.end()), std::string("ABCDEFGH.SHP\0", 13));
  EXPECT_EQ(format::EntryName(DecodeEntry(bytes)), "ABCDEFGH.SHP");
  // The name field has 12 places, so the last character kept is the twelfth, and the terminator
  // stays outside it.
  EXPECT_EQ(MakeEntry(0, "ABCDEFGHIJKLMNOP").name.back(), 'L');  // cut to the field
  // Nothing but zero bytes follows a name, also one given with bytes behind a zero.
  bytes = EncodeEntry(MakeEntry(0, std::string_view("A.SHP\0junk", 10)));
  // The view's length of 10 takes in "junk"; encoding must stop at the zero, leaving 5 name bytes
  // and 8 zeros.
  EXPECT_EQ(std::string(bytes.begin() + 4, bytes.end()), std::string("A.SHP\0\0\0\0\0\0\0\0", 13));
}

TEST(ArchiveFormatTest, DecodesEveryOffsetByteAsUnsigned) {
  {
    // Each offset byte here is above 0x7F, so decoding one as a signed char would spoil the bytes
    // above it.
    auto entry = DecodeEntry(BytesOf(testing_support::RawEntry(0xFFFEFDFCu, "X")));
    EXPECT_EQ(entry.offset, 0xFFFEFDFCu);
    EXPECT_EQ(format::EntryName(entry), "X");
    EXPECT_TRUE(format::NameIsTerminated(entry));
  }
  auto round = DecodeEntry(EncodeEntry(MakeEntry(0x80000001u, "Q")));
  EXPECT_EQ(round.offset, 0x80000001u);
}

TEST(ArchiveFormatTest, NameWithoutZeroByteIsTheThirteenBytesAndFlagged) {
  // With no zero among the 13 bytes, the name's length must come from the field's own end.
  auto entry = DecodeEntry(BytesOf(testing_support::RawEntry(0, std::string(13, '\xFF'))));
  EXPECT_EQ(format::EntryName(entry), std::string(13, '\xFF'));
  EXPECT_FALSE(format::NameIsTerminated(entry));
  // Zero in the terminator only: 12 name bytes, terminated.
  auto full = DecodeEntry(BytesOf(testing_support::RawEntry(0, "ABCDEFGHIJKL")));
  EXPECT_TRUE(format::NameIsTerminated(full));
  EXPECT_EQ(format::EntryName(full), "ABCDEFGHIJKL");
}

TEST(ArchiveFormatTest, ShorterNameAfterLongerLeavesOnlyZeroBytes) {
  EntryBytes bytes = EncodeEntry(MakeEntry(0, "SHORT"));
  // The offset's 4 bytes and the 5 of "SHORT" put the first padding byte at 9, and 17 - 9 leaves
  // 8.
  EXPECT_EQ(std::string(bytes.begin() + 9, bytes.end()), std::string(8, '\0'));
}

}  // namespace
