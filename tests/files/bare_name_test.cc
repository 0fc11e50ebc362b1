// A bare name to its file on real directories, each test in a scratch directory of its own.
#include "files/bare_name.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "files/name_index.h"
#include "format/cp437.h"
#include "host/files.h"
#include "tests/support/in_scratch_dir.h"
#include "tests/support/test_support.h"

namespace {

class BareNameTest : public testing_support::InScratchDir {};

// The spelling handed to the host, in its own buffer or on the heap, whatever it held before and
// wherever it is copied: the UTF-8 of the name, ended by a zero byte.
TEST_F(BareNameTest, TheHostsSpellingHoldsEveryLengthWhereverItIsKept) {
  const std::string names[] = {
      "",
      "A.SHP",
      "./M00001.SHP",
      "\x8E\x99\x81.SHP",       // UTF-8 longer than the name
      std::string(12, '\xB0'),  // a listed name's longest spelling: 36 bytes
      std::string(47, 'L'),     // the longest the buffer holds
      std::string(48, 'L'),     // the shortest it does not
      std::string(16, '\xE1'),  // 32 bytes, in the buffer
      std::string(16, '\xB0'),  // 48 bytes, on the heap
      std::string(79, 'L') + "\x8E",
  };
  files::HostSpelling kept;
  kept.SpellPcName("BEFORE.SHP");
  for (const std::string& name : names) {
    const std::string utf8 = format::NameToUtf8(name);
    files::HostSpelling spelled;
    EXPECT_EQ(spelled.SpellPcName(name), utf8 == name) << name;  // ASCII is its own spelling
    const files::HostSpelling copy = spelled;
    files::HostSpelling assigned;
    assigned.Assign(std::string(100, 'X'));
    assigned = spelled;
    kept.SpellPcName(name);  // after the one before, of another length
    const files::HostSpelling* const all[] = {&spelled, &copy, &assigned, &kept};
    for (const files::HostSpelling* s : all) {
      EXPECT_EQ(s->view(), utf8) << name;
      EXPECT_EQ(std::strlen(s->c_str()), utf8.size()) << name;
      EXPECT_EQ(s->str(), utf8) << name;
    }
  }
}

TEST_F(BareNameTest, FindsExactThenTheOnlyCaseVariant) {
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
      {"exact.shp", "exact.shp"},              // exact spelling wins over a variant
      {"two.shp", "two.shp"},                  // two variants: neither is meant
      {"new.shp", "new.shp"},                  // nothing there
      {"sub/KAVLEN2.dat", "sub/KAVLEN2.dat"},  // not a bare name
  };
  for (const Case& c : cases)
    EXPECT_EQ(files::Look(directory(), c.asked).spelling, c.resolved) << c.asked;
}

// A listed name finds its file by its UTF-8 spelling, and where there is none by its stored
// bytes (a directory unpacked by an earlier version or an emulator), each exactly and then by
// the case rule; a new file takes the UTF-8 spelling.
TEST_F(BareNameTest, APcNameFindsItsUtf8FileThenTheOneOfItsStoredBytes) {
  if (!host::kNamesAreBytes || host::kNamesIgnoreCase)
    GTEST_SKIP() << "names on this host are characters; no file can be named by bytes";
  const std::string pc = "\x8E\x99\x81.SHP";
  const std::string utf8 = "\u00C4\u00D6\u00FC.SHP";
  struct Case {
    std::vector<std::string> present;
    std::string found;
  } cases[] = {
      {{utf8}, utf8},     {{"\u00C4\u00D6\u00FC.shp"}, "\u00C4\u00D6\u00FC.shp"},
      {{pc}, pc},         {{"\x8E\x99\x81.shp"}, "\x8E\x99\x81.shp"},
      {{pc, utf8}, utf8}, {{pc, "\u00C4\u00D6\u00FC.shp"}, "\u00C4\u00D6\u00FC.shp"},
      {{}, utf8},
  };
  for (const Case& c : cases) {
    for (const std::string& name : dir_.Names()) testing_support::RemoveFile(name);
    for (const std::string& name : c.present) dir_.Write(name, "x");
    files::Directory run;  // each case met by a run of its own
    const files::Found found = files::Look(run, pc);
    EXPECT_EQ(found.spelling, c.found) << testing::PrintToString(c.present);
    EXPECT_EQ(found.exists(), !c.present.empty()) << testing::PrintToString(c.present);
    // Shown in messages as the PC's bytes, whichever spelling it has.
    EXPECT_EQ(files::PcName(found.spelling).substr(0, 3), pc.substr(0, 3));
  }
}

}  // namespace
