// The damage rules that the unpacker refuses an archive by and that the start's recovery judges
// "Kavlen2.dat" by: layouts other than the repacker's own are no damage.
#include "format/archive_damage.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace {

using format::Damage;
using testing_support::BuildArchive;
using testing_support::Le32;
using testing_support::RawEntry;

// The first damage met in `bytes`, the checks taken in their order.
Damage FirstDamage(const std::string& bytes) {
  const std::uint64_t size = bytes.size();
  // The size check comes before the count is decoded, because GetLe32 needs four bytes and the
  // "empty" and "three bytes" cases hold fewer.
  if (const Damage d = format::CountDamage(size); d != Damage::kNone) return d;
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  const std::int32_t count = format::EntryCount(format::GetLe32(data));
  // This check bounds the loop below: a count of 2^31 - 1 stops here, before any entry is copied
  // from beyond the bytes.
  if (const Damage d = format::DirectoryDamage(size, count); d != Damage::kNone) return d;
  // A count of 0 or below must give no entries to read, since Le32(0) has nothing after its four
  // bytes.
  for (std::uint32_t i = 0; i < format::EntriesToRead(count); ++i) {
    format::EntryBytes entry;
    std::copy_n(data + format::EntryPosition(i), entry.size(), entry.begin());
    // The closing entry is judged like the others: with the last byte cut, the size is 59 while
    // the closing offset is still 60.
    if (const Damage d = format::EntryDamage(size, format::DecodeEntry(entry)); d != Damage::kNone)
      return d;
  }
  return Damage::kNone;
}

TEST(ArchiveDamageTest, OnlyWhatTheUnpackerCannotReadIsDamage) {
  // The count takes 4 bytes and the entries 3 * 17, so the data starts at 55 and its 5 bytes end
  // at 60.
  const std::string own = BuildArchive({{"A.SHP", "abc"}, {"B.SHP", "de"}});  // 3 entries, 60 bytes
  // An offset may equal the size but not exceed it. With two entries the data starts at 4 + 2 * 17
  // = 38, so one data byte makes 39 bytes: a closing offset of 39 passes and 40 is damage.
  const struct {
    const char* what;
    std::string bytes;
    Damage damage;
  } cases[] = {
      {"the repacker's own", own, Damage::kNone},
      {"a trailing byte", own + "x", Damage::kNone},
      {"a named closing entry", Le32(2) + RawEntry(38, "A") + RawEntry(39, "END") + "a",
       Damage::kNone},
      {"4 bytes after the directory",
       Le32(2) + RawEntry(42, "A") + RawEntry(43, "") + std::string(4, '\0') + "a", Damage::kNone},
      {"offsets going back",
       Le32(3) + RawEntry(56, "A") + RawEntry(55, "B") + RawEntry(57, "") + "ab", Damage::kNone},
      {"a count of 0", Le32(0), Damage::kNone},
      {"a count below 0", Le32(0x80000000u) + "anything", Damage::kNone},
      {"empty", "", Damage::kNoCount},
      {"three bytes", std::string("\x01\0\0", 3), Damage::kNoCount},
      {"cut in the directory", own.substr(0, 30), Damage::kDirectoryPastEnd},
      {"a count of 2^31 - 1", Le32(0x7FFFFFFF), Damage::kDirectoryPastEnd},
      {"cut in the data", own.substr(0, own.size() - 1), Damage::kOffsetPastEnd},
      {"an offset one past the end", Le32(2) + RawEntry(38, "A") + RawEntry(40, "") + "x",
       Damage::kOffsetPastEnd},
      {"an offset at 2^31", Le32(2) + RawEntry(38, "A") + RawEntry(0x80000000u, ""),
       Damage::kOffsetTooLarge},
      {"a name without its zero byte",
       Le32(2) + RawEntry(38, std::string(13, 'N')) + RawEntry(38, ""), Damage::kNameUnterminated},
  };
  for (const auto& c : cases) EXPECT_EQ(FirstDamage(c.bytes), c.damage) << c.what;
}

}  // namespace
