// The names pass and the offsets pass into the temporary file, and their stops.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/support/repacker_steps.h"

namespace {

using Stop = testing_support::StepStop;
using testing_support::Le32;
using testing_support::ListOf;
using testing_support::RawEntry;
using testing_support::RowChars;

// Runs the repacker's names pass and offsets pass on small scratch lists and compares the bytes of
// $Kavlen2.tmp, the screen rows and the error stops with fixed values. CheckedHeader runs the list
// check and then the names pass, which writes every name with offset 0. AdjustHeader then fills in
// the entry count and the offsets, so it needs that temporary file and an unchanged list. Tests
// that stop a pass change the files, the list or the break flag between steps, and those that
// begin with an old archive expect it untouched.
class DirectoryBuildingTest : public testing_support::RepackerSteps {};

TEST_F(DirectoryBuildingTest, TemporaryFileAfterEachPass) {
  TwoFiles();
  ASSERT_EQ(RunStep(CheckedHeader).code, 0);
  EXPECT_EQ(dir_.Read("$Kavlen2.tmp"),
            Le32(0) + RawEntry(0, "A.SHP") + RawEntry(0, "B.SHP") + RawEntry(0, ""));
  EXPECT_EQ(RowChars(7).substr(0, 58),
            "Creating header............. done (2 SHP + 1 blank entry) ");
  ASSERT_EQ(RunStep(repacker::AdjustHeader).code, 0);
  EXPECT_EQ(dir_.Read("$Kavlen2.tmp"),
            Le32(3) + RawEntry(55, "A.SHP") + RawEntry(155, "B.SHP") + RawEntry(205, ""));
  EXPECT_EQ(RowChars(8).substr(0, 34), "Adjusting header............ done ");
}

TEST_F(DirectoryBuildingTest, EmptyListGivesTheBlankEntryAlone) {
  dir_.Write("filelst.txt", "");
  ASSERT_EQ(RunStep(CheckedHeader).code, 0);
  // 4 bytes of count and one 17-byte entry, all still zero; the next pass sets the count to 1 and
  // the offset to 21, just past the directory.
  EXPECT_EQ(dir_.Read("$Kavlen2.tmp"), std::string(21, '\0'));
  EXPECT_EQ(RowChars(7).substr(28, 30), " done (0 SHP + 1 blank entry) ");
  ASSERT_EQ(RunStep(repacker::AdjustHeader).code, 0);
  EXPECT_EQ(dir_.Read("$Kavlen2.tmp"), Le32(1) + RawEntry(21, ""));
}

TEST_F(DirectoryBuildingTest, ShorterNameAfterAFullOneLeavesOnlyZeroBytes) {
  // The full 12-character name must come first: bytes left over from it would then show up behind
  // the "S" of the next entry.
  dir_.Write("filelst.txt", ListOf({"ABCDEFGH.SHP", "S"}));
  dir_.Write("ABCDEFGH.SHP", "");
  dir_.Write("S", "");
  ASSERT_EQ(RunStep(CheckedHeader).code, 0);
  const std::string tmp = dir_.Read("$Kavlen2.tmp");
  // The first name field starts after the 4-byte count and 4-byte offset, at 8; the second lies
  // one 17-byte entry further, at 25.
  EXPECT_EQ(tmp.substr(8, 13), std::string("ABCDEFGH.SHP\0", 13));
  EXPECT_EQ(tmp.substr(25, 13), std::string("S\0\0\0\0\0\0\0\0\0\0\0\0", 13));
}

// The offsets are the sizes the check saw, each file sized once: a file changed or removed
// since leaves the offsets as they were, and only the copy, which opens it, meets it.
TEST_F(DirectoryBuildingTest, OffsetsAreTheSizesTheCheckSaw) {
  TwoFiles();
  ASSERT_EQ(RunStep(repacker::CheckListIntegrity).code, 0);
  ASSERT_EQ(RunStep(repacker::CreateHeader).code, 0);
  dir_.Write("A.SHP", std::string(7, 'a'));
  ASSERT_TRUE(testing_support::RemoveFile("B.SHP"));
  ASSERT_EQ(RunStep(repacker::AdjustHeader).code, 0);
  EXPECT_EQ(dir_.Read("$Kavlen2.tmp"),
            Le32(3) + RawEntry(55, "A.SHP") + RawEntry(155, "B.SHP") + RawEntry(205, ""));
}

TEST_F(DirectoryBuildingTest, LongListDirectoryBlocksHoldTheOffsetsWrittenBeforeAStop) {
  ManyFiles();
  ASSERT_EQ(RunStep(CheckedHeader).code, 0);
  ASSERT_EQ(RunStep(repacker::AdjustHeader).code, 0);
  EXPECT_EQ(dir_.Read("$Kavlen2.tmp"), Directory(kFiles + 1));

  ASSERT_EQ(RunStep(CheckedHeader).code, 0);
  // The list saved since with another name in the 451st line.
  std::vector<std::string> names;
  for (int i = 0; i < kFiles; ++i) names.push_back(i == 450 ? "OTHER.SHP" : Name(i));
  dir_.Write("filelst.txt", ListOf(names));
  Stop stop = RunStep(repacker::AdjustHeader);
  EXPECT_EQ(stop.code, 100);
  EXPECT_EQ(stop.line, "Runtime error 100 at 0021:0098.\r\n");
  // Entry 0 and one entry behind each of the 450 files before the changed line.
  EXPECT_EQ(dir_.Read("$Kavlen2.tmp"), Directory(451));
}

TEST_F(DirectoryBuildingTest, NameCountBeyondSixteenBitsStopsWith215) {
  std::string list;
  for (int i = 0; i < 65535; ++i) list += "X\r\n";
  dir_.Write("filelst.txt", list);
  dir_.Write("X", "");
  ASSERT_EQ(RunStep(CheckedHeader).code, 0);
  EXPECT_EQ(run_->nameCount, 65535);
  EXPECT_EQ(RowChars(7).substr(28, 34), " done (65535 SHP + 1 blank entry) ");
  Stop stop = RunStep(repacker::AdjustHeader);
  EXPECT_EQ(stop.code, 215);
  EXPECT_EQ(stop.line, "Runtime error 215 at 0021:0061.\r\n");
  const std::string tooMany =
      "filelst.txt names more than 65,534 files, the most an archive "
      "holds\nno Kavlen2.dat was made\n$Kavlen2.tmp goes with the next "
      "repack\ntake names out of the list and run again";
  EXPECT_EQ(stop.why, tooMany);

  dir_.Write("filelst.txt", list + "X\r\n");  // the 65,536th name
  stop = RunStep(CheckedHeader);
  EXPECT_EQ(stop.code, 215);
  EXPECT_EQ(stop.line, "Runtime error 215 at 0020:0082.\r\n");
  EXPECT_EQ(stop.why, tooMany);
}

TEST_F(DirectoryBuildingTest, BreakBetweenStepsEndsWith255) {
  TwoFiles();
  ASSERT_EQ(RunStep(repacker::CheckListIntegrity).code, 0);
  // The request stays pending until the next step notices it, so it has to be made before that
  // step starts.
  dos::RequestBreak();
  Stop stop = RunStep(repacker::CreateHeader);
  EXPECT_EQ(stop.code, 255);
  EXPECT_EQ(RowChars(8).substr(0, 3), "^C ");
  EXPECT_FALSE(dir_.Has("$Kavlen2.tmp"));  // broken off at its first line, before the create
  EXPECT_EQ(dir_.Read("Kavlen2.dat"), kOld);
}

// The offsets pass finds its names again in the directory before it looks at any file: a list
// saved since the names pass stops it with 100, the old archive kept (the copy's own check is
// among the archive assembly's).
TEST_F(DirectoryBuildingTest, ListChangedBetweenPassesStopsWith100BeforeAnyFileOfItIsUsed) {
  // The temporary file holds A.SHP, B.SHP and the blank entry. A third name meets the blank entry
  // and fails as a mismatch, while a list that ends early is noticed at a different place, hence
  // the other address.
  struct Case {
    const char* what;
    std::vector<std::string> list;
    std::string line;
  } cases[] = {
      {"lines swapped", {"B.SHP", "A.SHP"}, "Runtime error 100 at 0021:0098.\r\n"},
      {"a name added", {"A.SHP", "B.SHP", "B.SHP"}, "Runtime error 100 at 0021:0098.\r\n"},
      {"a name dropped", {"A.SHP"}, "Runtime error 100 at 0021:00DC.\r\n"},
      {"a file outside named", {"A.SHP", "../B.SHP"}, "Runtime error 100 at 0021:0098.\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The framework has already called SetUp for the test, so that one is closed first; each case
    // then starts with a fresh run, and TwoFiles rewrites the list the previous case changed.
    TearDown();
    SetUp();
    TwoFiles();
    ASSERT_EQ(RunStep(CheckedHeader).code, 0);
    dir_.Write("filelst.txt", ListOf(c.list));
    const Stop stop = RunStep(repacker::AdjustHeader);
    EXPECT_EQ(stop.code, 100);
    EXPECT_EQ(stop.line, c.line);
    EXPECT_EQ(dir_.Read("Kavlen2.dat"), kOld);
  }
}

}  // namespace
