#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "format/archive_format.h"
#include "format/cp437.h"
#include "files/bare_name.h"
#include "files/name_index.h"
#include "format/list_reader.h"
#include "format/names.h"
#include "host/files.h"
#include "tests/support/in_scratch_dir.h"
#include "tests/support/test_support.h"

namespace {

using format::DecodeEntry;
using format::EncodeEntry;
using format::EntryBytes;
using format::MakeEntry;

// The formats, and the bare-name rule on real directories (each test in a scratch directory of
// its own).
class FormatTest : public testing_support::InScratchDir {};

EntryBytes BytesOf(const std::string& raw) {
  EntryBytes bytes{};
  std::copy_n(raw.begin(), bytes.size(), bytes.begin());
  return bytes;
}

TEST_F(FormatTest, DirectoryEntryEncodesOffsetLittleEndianAndPadsTheName) {
  EntryBytes bytes = EncodeEntry(MakeEntry(0x04030201u, "AB.SHP"));
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()),
            std::string("\x01\x02\x03\x04" "AB.SHP\0\0\0\0\0\0" "\0", 17));
}

TEST_F(FormatTest, DirectoryEntryTwelveCharacterNameFillsTheFieldAndTheTerminatorEndsIt) {
  EntryBytes bytes = EncodeEntry(MakeEntry(21, "ABCDEFGH.SHP"));
  EXPECT_EQ(std::string(bytes.begin() + 4, bytes.end()), std::string("ABCDEFGH.SHP\0", 13));
  EXPECT_EQ(format::EntryName(DecodeEntry(bytes)), "ABCDEFGH.SHP");
  EXPECT_EQ(MakeEntry(0, "ABCDEFGHIJKLMNOP").name.back(), 'L');  // cut to the field
}

TEST_F(FormatTest, DirectoryEntryDecodesEveryOffsetByteAsUnsigned) {
  {
    auto entry = DecodeEntry(BytesOf(testing_support::RawEntry(0xFFFEFDFCu, "X")));
    EXPECT_EQ(entry.offset, 0xFFFEFDFCu);
    EXPECT_EQ(format::EntryName(entry), "X");
    EXPECT_TRUE(format::NameIsTerminated(entry));
  }
  auto round = DecodeEntry(EncodeEntry(MakeEntry(0x80000001u, "Q")));
  EXPECT_EQ(round.offset, 0x80000001u);
}

TEST_F(FormatTest, DirectoryEntryNameWithoutZeroByteIsTheThirteenBytesAndFlagged) {
  auto entry = DecodeEntry(BytesOf(testing_support::RawEntry(0, std::string(13, '\xFF'))));
  EXPECT_EQ(format::EntryName(entry), std::string(13, '\xFF'));
  EXPECT_FALSE(format::NameIsTerminated(entry));
  // Zero in the terminator only: 12 name bytes, terminated.
  auto full = DecodeEntry(BytesOf(testing_support::RawEntry(0, "ABCDEFGHIJKL")));
  EXPECT_TRUE(format::NameIsTerminated(full));
  EXPECT_EQ(format::EntryName(full), "ABCDEFGHIJKL");
}

TEST_F(FormatTest, DirectoryEntryShorterNameAfterLongerLeavesOnlyZeroBytes) {
  EntryBytes bytes = EncodeEntry(MakeEntry(0, "SHORT"));
  EXPECT_EQ(std::string(bytes.begin() + 9, bytes.end()), std::string(8, '\0'));
}

struct ListCase {
  const char* what;
  std::string list;
  std::vector<std::string> names;
};

std::vector<std::string> ReadAll(const std::string& list, std::size_t chunk) {
  std::size_t at = 0;
  format::ListReader reader([&](std::uint8_t* buffer, std::size_t capacity) {
    std::size_t n = std::min({capacity, chunk, list.size() - at});
    std::copy_n(list.begin() + static_cast<std::ptrdiff_t>(at), n, buffer);
    at += n;
    return n;
  });
  std::vector<std::string> names;
  while (!reader.Ended() && names.size() < 100000) names.push_back(reader.ReadName());
  return names;
}

TEST_F(FormatTest, ListReaderReadsNamesByTheListRule) {
  using S = std::string;
  const std::vector<ListCase> cases = {
      {"empty file", "", {}},
      {"CR LF lines", "A.SHP\r\nB.SHP\r\n", {"A.SHP", "B.SHP"}},
      {"CR alone ends a line", "A\rB\r", {"A", "B"}},
      {"LF alone is an ordinary character", "ABCDE\nFGHIJ\nKLMNO\n", {"ABCDE\nFGHIJ\n"}},
      {"LF after the line's CR is skipped once", "A\r\n\nB\r\n", {"A", "\nB"}},
      {"CR CR LF gives an empty line", "A\r\r\nB", {"A", "", "B"}},
      {"code 26 in the middle ends the list", "A\r\nB\x1A" "C\r\nD\r\n", {"A", "B"}},
      {"code 26 first", "\x1A" "A\r\n", {}},
      {"code 26 inside the skipped rest", "ABCDEFGHIJKLMN\x1AZZ\r\n", {"ABCDEFGHIJKL"}},
      {"long line gives its first 12", "ABCDEFGHIJKLMNOP\r\nQ\r\n", {"ABCDEFGHIJKL", "Q"}},
      {"exactly 12", "ABCDEFGH.SHP\r\nX", {"ABCDEFGH.SHP", "X"}},
      {"empty lines", "\r\n\r\nA\r\n", {"", "", "A"}},
      {"last line without a break", "A\r\nB", {"A", "B"}},
      {"spaces are kept", " A B \r\n", {" A B "}},
      {"any byte but CR and 26", S("\xFF\x00\t\x1B\r\n", 6), {S("\xFF\x00\t\x1B", 4)}},
  };
  for (const ListCase& c : cases) {
    EXPECT_EQ(ReadAll(c.list, 4096), c.names) << c.what;
    EXPECT_EQ(ReadAll(c.list, 1), c.names) << c.what << " (one byte per fill)";
  }
}

TEST_F(FormatTest, ListReaderLongListCrossesBufferBoundaries) {
  std::string list;
  std::vector<std::string> expected;
  for (int i = 0; i < 2000; ++i) {
    std::string name = "F" + std::to_string(i) + ".SHP";
    list += name + "\r\n";
    expected.push_back(name);
  }
  EXPECT_EQ(ReadAll(list, 4096), expected);
  EXPECT_EQ(ReadAll(list, 7), expected);
}

// Every name the writer lets into the list reads back as it was written, whatever bytes it holds
// but the two that would end a line or the list.
TEST_F(FormatTest, ListWriterRuleReadsBackByTheReadingRuleAndKnowsTheUnlistable) {
  using S = std::string;
  const std::vector<std::string> names = {"A.SHP", "", " SPACED ", "X\nY", S("\xFF\x00\t", 3),
                                          "ABCDEFGHIJKL"};
  std::string list;
  for (const std::string& name : names) {
    ASSERT_TRUE(format::ListCanHold(name)) << name;
    list += name + format::kListLineEnd;
  }
  EXPECT_EQ(ReadAll(list, 4096), names);
  EXPECT_EQ(ReadAll(list, 1), names);
  for (const std::string& name : {std::string("A\rB"), std::string("\r"), std::string("A\x1A")})
    EXPECT_FALSE(format::ListCanHold(name)) << name;
}

TEST_F(FormatTest, NameRulesFoldAsciiLettersOnlyAndKnowWildcardsAndBareNames) {
  struct Case {
    std::string a, b;
    bool same;
  } cases[] = {
      {"Kavlen2.DAT", "kavlen2.dat", true},
      {"AZ", "az", true},
      {"@[", "`{", false},             // the codes 32 above 'A' - 1 and 'Z' + 1 are no letters
      {"\x8E.SHP", "\x84.SHP", false},  // nor are the PC's accented letters
      {"A", "A ", false},
      {"", "", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(format::SameIgnoringCase(c.a, c.b), c.same) << c.a << " / " << c.b;
    EXPECT_EQ(format::FoldCase(c.a) == format::FoldCase(c.b), c.same) << c.a << " / " << c.b;
  }
  EXPECT_TRUE(format::HasWildcards("*.SHP"));
  EXPECT_TRUE(format::HasWildcards("A?"));
  EXPECT_FALSE(format::HasWildcards("A.SHP"));
  EXPECT_TRUE(format::IsBareName("A.SHP"));
  EXPECT_FALSE(format::IsBareName(""));
  EXPECT_FALSE(format::IsBareName("SUB/A.SHP"));
}

TEST_F(FormatTest, BareNameFindsExactThenTheOnlyCaseVariant) {
  if (host::kNamesIgnoreCase)
    GTEST_SKIP() << "needs a case-sensitive file system; this host finds names by itself";
  dir_.Write("KAVLEN2.DAT", "x");
  dir_.Write("Two.shp", "x");
  dir_.Write("TWO.SHP", "x");
  dir_.Write("exact.shp", "x");
  dir_.Write("EXACT.SHP", "x");
  struct Case {
    std::string asked, resolved;
  } cases[] = {
      {"Kavlen2.dat", "KAVLEN2.DAT"},  // the only case variant
      {"kavlen2.DAT", "KAVLEN2.DAT"},
      {"exact.shp", "exact.shp"},      // exact spelling wins over a variant
      {"two.shp", "two.shp"},          // two variants: neither is meant
      {"new.shp", "new.shp"},          // nothing there
      {"sub/KAVLEN2.dat", "sub/KAVLEN2.dat"},  // not a bare name
  };
  for (const Case& c : cases) EXPECT_EQ(files::Look(c.asked).spelling, c.resolved) << c.asked;
}

TEST_F(FormatTest, IndexFollowsTheProgramsOwnCreationsAndDeletions) {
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

TEST_F(FormatTest, EveryNameByteGoesToUtf8AndBackUnchanged) {
  std::string all;
  for (int c = 1; c < 256; ++c) all.push_back(static_cast<char>(c));
  std::string back;
  ASSERT_TRUE(format::NameFromUtf8(format::NameToUtf8(all), back));
  EXPECT_EQ(back, all);
  // The PC's characters, not the ANSI page's: no two bytes share one.
  EXPECT_EQ(format::NameToUtf8("\x8E\x99\x81.SHP"), "\u00C4\u00D6\u00FC.SHP");
  EXPECT_EQ(format::NameToUtf8("\xE1\xE2\xE4.PAL"), "\u00DF\u0393\u03A3.PAL");
  EXPECT_EQ(format::NameToUtf8("\xB0\xFF"), "\u2591\u00A0");
  // Text that no name of the code page spells is refused, the name left as it was.
  for (const char* text : {"\u20AC.SHP", "\xC3", "\x8E.SHP", "\xE2\x96"}) {
    std::string name = "kept";
    EXPECT_FALSE(format::NameFromUtf8(text, name)) << text;
    EXPECT_EQ(name, "kept");
  }
}

// A listed name finds its file by its UTF-8 spelling, and where there is none by its stored
// bytes (a directory unpacked by an earlier version or an emulator), each exactly and then by
// the case rule; a new file takes the UTF-8 spelling.
TEST_F(FormatTest, APcNameFindsItsUtf8FileThenTheOneOfItsStoredBytes) {
  if (!host::kNamesAreBytes || host::kNamesIgnoreCase)
    GTEST_SKIP() << "names on this host are characters; no file can be named by bytes";
  const std::string pc = "\x8E\x99\x81.SHP";
  const std::string utf8 = "\u00C4\u00D6\u00FC.SHP";
  struct Case {
    std::vector<std::string> present;
    std::string found;
  } cases[] = {
      {{utf8}, utf8},
      {{"\u00C4\u00D6\u00FC.shp"}, "\u00C4\u00D6\u00FC.shp"},
      {{pc}, pc},
      {{"\x8E\x99\x81.shp"}, "\x8E\x99\x81.shp"},
      {{pc, utf8}, utf8},
      {{pc, "\u00C4\u00D6\u00FC.shp"}, "\u00C4\u00D6\u00FC.shp"},
      {{}, utf8},
  };
  for (const Case& c : cases) {
    for (const std::string& name : dir_.Names()) testing_support::RemoveFile(name);
    for (const std::string& name : c.present) dir_.Write(name, "x");
    files::CurrentDirectoryNames().Reset();
    const files::Found found = files::Look(pc);
    EXPECT_EQ(found.spelling, c.found) << testing::PrintToString(c.present);
    EXPECT_EQ(found.exists(), !c.present.empty()) << testing::PrintToString(c.present);
    // Shown in messages as the PC's bytes, whichever spelling it has.
    EXPECT_EQ(files::PcName(found.spelling).substr(0, 3), pc.substr(0, 3));
  }
}

}  // namespace
