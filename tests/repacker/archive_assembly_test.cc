// The new archive: the directory and every listed file copied, put in place only when it agrees
// with its directory.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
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

// Drives the copy step, CreateDatFile, over real files in a scratch directory and checks both what
// the archive holds and what a stop leaves on disk. The earlier steps have to run first, since
// they fix the names and offsets that the copy is held to. Most tests then change a listed file or
// the list itself between those steps and the copy, and expect a stop with the old archive intact.
// The others let the copy finish and compare the new archive byte for byte.
class ArchiveAssemblyTest : public testing_support::RepackerSteps {};

TEST_F(ArchiveAssemblyTest, FileRemovedBeforeItsCopyStopsWithTwo) {
  TwoFiles();
  ThroughTheHeader();
  // Removed only after the directory holds its entry, so the copy is the first step to miss it.
  // A.SHP stands before it in the list.
  ASSERT_TRUE(testing_support::RemoveFile("B.SHP"));
  Stop stop = RunStep(repacker::CreateDatFile);
  EXPECT_EQ(stop.code, 2);
  EXPECT_EQ(stop.line, "Runtime error 002 at 0028:0070.\r\n");
  EXPECT_EQ(stop.why, kVanishedInTheCopy);
  EXPECT_EQ(dir_.Read("Kavlen2.dat"), kOld);
  // The directory's work file outlasts the stop, while the half-made archive does not.
  EXPECT_TRUE(dir_.Has("$Kavlen2.tmp"));
  EXPECT_FALSE(dir_.Has("$Kavlen2.dat.new"));
}

TEST_F(ArchiveAssemblyTest, ArchiveThatWouldDisagreeWithItsDirectoryIsNeverInstalled) {
  auto changed = [&](const std::string& file) {
    return "\"" + file +
           "\" changed after the repacker looked at it:\nit was written to, "
           "moved, removed or given other permissions\n" +
           std::string(kKeptNewRemoved) +
           "\nleave the listed files alone while the repacker runs, and run again";
  };
  const std::string list = "filelst.txt changed during the run: it now names other files\n" +
                           std::string(kKeptNewRemoved) + "\nrun again once nothing changes it";
  // Every case here stops with code 100, so the address in the line is what tells one check from
  // another.
  struct Case {
    const char* what;
    std::function<void(testing_support::ScratchDir&)> change;
    std::string line, why;
  } cases[] = {
      {"a file grew", [](auto& d) { d.Write("A.SHP", std::string(101, 'a')); },
       "Runtime error 100 at 0028:0096.\r\n", changed("A.SHP")},
      {"a file shrank", [](auto& d) { d.Write("B.SHP", std::string(49, 'b')); },
       "Runtime error 100 at 0028:0096.\r\n", changed("B.SHP")},
      // The same size as the check saw: only the file's stamp tells.
      {"a file rewritten since the check",
       [](auto& d) {
         const auto seen = std::filesystem::last_write_time(d / "A.SHP");
         d.Write("A.SHP", std::string(100, 'z'));
         // Sets the stamp two seconds on explicitly: a rewrite this soon after the first could
         // otherwise land on the same time where stamps are coarse.
         std::filesystem::last_write_time(d / "A.SHP", seen + std::chrono::seconds(2));
       },
       "Runtime error 100 at 0028:0086.\r\n", changed("A.SHP")},
      {"another file of the same bytes and time put in its place",
       [](auto& d) {
         d.Write("B.NEW", std::string(50, 'b'));
         // The time has to be taken over before the rename, which does away with the old B.SHP and
         // its stamp. Size, bytes and time then all match, so the stop must rest on something else
         // about the file.
         std::filesystem::last_write_time(d / "B.NEW",
                                          std::filesystem::last_write_time(d / "B.SHP"));
         testing_support::RenameFile(d / "B.NEW", d / "B.SHP");
       },
       "Runtime error 100 at 0028:0086.\r\n", changed("B.SHP")},
      {"the list grew",
       [](auto& d) {
         // The third name falls where the directory has its blank entry; both files before it are
         // unchanged.
         d.Write("filelst.txt", ListOf({"A.SHP", "B.SHP", "A.SHP"}));
       },
       "Runtime error 100 at 0028:0078.\r\n", list},
      {"the list shrank", [](auto& d) { d.Write("filelst.txt", ListOf({"A.SHP"})); },
       "Runtime error 100 at 0028:00AB.\r\n", list},
      {"the list's lines swapped",
       [](auto& d) {
         // Both files are untouched, so only the order of the names can give this away.
         d.Write("filelst.txt", ListOf({"B.SHP", "A.SHP"}));
       },
       "Runtime error 100 at 0028:006A.\r\n", list},
  };
  for (const Case& c : cases) {
    // The framework has already called SetUp once, so each case closes the run before it and opens
    // a new one; the framework's own TearDown closes the last.
    TearDown();
    for (const std::string& name : dir_.Names()) testing_support::RemoveTree(dir_ / name);
    SetUp();
    TwoFiles();
    ThroughTheHeader();
    // Must follow the header steps: made earlier, the change would go into the directory and
    // nothing would disagree.
    c.change(dir_);
    Stop stop = RunStep(repacker::CreateDatFile);
    EXPECT_EQ(stop.code, 100) << c.what;
    EXPECT_EQ(stop.line, c.line) << c.what;
    EXPECT_EQ(stop.why, c.why) << c.what;
    EXPECT_EQ(dir_.Read("Kavlen2.dat"), kOld) << c.what;
    EXPECT_FALSE(dir_.Has("$Kavlen2.dat.new")) << c.what;
  }
}

TEST_F(ArchiveAssemblyTest, LongListCopyStopsAtTheFileThatChanged) {
  // Index 450 is the 451st file, so 450 good copies come before each fault, and the stop must
  // still be reported at that place in the list.
  struct Case {
    const char* what;
    std::function<void(testing_support::ScratchDir&)> change;
    int code;
    std::string line;
  } cases[] = {
      {"grew", [](auto& d) { d.Write(Name(450), std::string(Size(450) + 1, 'x')); }, 100,
       "Runtime error 100 at 0028:0096.\r\n"},
      {"removed", [](auto&) { testing_support::RemoveFile(Name(450)); }, 2,
       "Runtime error 002 at 0028:0070.\r\n"},
      {"made a directory",
       [](auto&) {
         // The name has to be free before a directory can take it.
         testing_support::RemoveFile(Name(450));
         testing_support::MakeDirectory(Name(450));
       },
       5, "Runtime error 005 at 0028:0070.\r\n"},
  };
  for (const Case& c : cases) {
    TearDown();
    for (const std::string& name : dir_.Names()) testing_support::RemoveTree(dir_ / name);
    SetUp();
    ManyFiles();
    ThroughTheHeader();
    c.change(dir_);
    Stop stop = RunStep(repacker::CreateDatFile);
    EXPECT_EQ(stop.code, c.code) << c.what;
    EXPECT_EQ(stop.line, c.line) << c.what;
    // The counter shows the 450 files copied before it.
    EXPECT_EQ(RowChars(9).substr(29, 4), "450 ") << c.what;
    EXPECT_EQ(dir_.Read("Kavlen2.dat"), kOld) << c.what;
  }
}

// With no more free handles than the passes need one file at a time, the files opened ahead
// must never take the pass's own: the run is the same as without them.
TEST_F(ArchiveAssemblyTest, LongListFewFreeHandlesStillGiveTheWholeArchive) {
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizers' own checks open files at thread start and fail without a free handle.
  GTEST_SKIP() << "needs handles of its own under the sanitizers";
#endif
  // Written before the limit is lowered, so that only the steps themselves run short of handles.
  ManyFiles();
  // The two handles each step's capture of the screen takes, then the list, the archive and one
  // file.
  const long previous = testing_support::LimitOpenFiles(5);
  if (previous < 0) GTEST_SKIP() << "the host has no limit on open files to tighten";
  // The results are only collected here and checked once the limit is back, so a failed assertion
  // can't return early and leave the process short of handles.
  Stop check = RunStep(repacker::CheckListIntegrity);
  Stop create = RunStep(repacker::CreateHeader);
  Stop adjust = RunStep(repacker::AdjustHeader);
  Stop copy = RunStep(repacker::CreateDatFile);
  testing_support::RestoreOpenFileLimit(previous);
  EXPECT_EQ(check.code, 0) << check.line;
  EXPECT_EQ(RowChars(6).substr(0, 31), "Checking list integrity..... ok");
  EXPECT_EQ(create.code, 0) << create.line;
  EXPECT_EQ(adjust.code, 0) << adjust.line;
  ASSERT_EQ(copy.code, 0) << copy.line;
  // All 601 entries with their offsets filled in: 600 files and the blank one.
  std::string expected = Directory(kFiles + 1);
  for (int i = 0; i < kFiles; ++i)
    expected += std::string(Size(i), static_cast<char>('a' + i % 26));
  EXPECT_EQ(dir_.Read("Kavlen2.dat"), expected);
}

// A name ends at its first zero byte, as DOS takes it: the file of that name is packed, and
// nothing of the rest of the line reaches its entry.
TEST_F(ArchiveAssemblyTest, ListNameHoldingAZeroByteIsCutThere) {
  TwoFiles();
  // The length is given because a plain literal would end at the zero byte: 12 bytes for the first
  // line and 7 for the second make 19.
  dir_.Write("filelst.txt", std::string("A.SHP\0junk\r\nB.SHP\r\n", 19));
  ThroughTheHeader();
  ASSERT_EQ(RunStep(repacker::CreateDatFile).code, 0);
  EXPECT_EQ(dir_.Read("Kavlen2.dat"), Le32(3) + RawEntry(55, "A.SHP") + RawEntry(155, "B.SHP") +
                                          RawEntry(205, "") + std::string(100, 'a') +
                                          std::string(50, 'b'));
}

TEST_F(ArchiveAssemblyTest, CompleteRunReplacesTheArchiveAndRemovesItsWorkFiles) {
  TwoFiles();
  ThroughTheHeader();
  ASSERT_EQ(RunStep(repacker::CreateDatFile).code, 0);
  // Three entries, the blank one included, of 17 bytes each after the 4-byte count put the first
  // file at 4 + 3 * 17 = 55. The next starts at 55 + 100 = 155, and the blank entry holds 155 + 50
  // = 205, the archive's full length.
  EXPECT_EQ(dir_.Read("Kavlen2.dat"), Le32(3) + RawEntry(55, "A.SHP") + RawEntry(155, "B.SHP") +
                                          RawEntry(205, "") + std::string(100, 'a') +
                                          std::string(50, 'b'));
  EXPECT_FALSE(dir_.Has("$Kavlen2.tmp"));
  EXPECT_FALSE(dir_.Has("$Kavlen2.dat.new"));
  EXPECT_EQ(RowChars(9).substr(0, 34), "Creating dat file........... done ");
  // The step ends its row, so whatever prints next starts on a fresh line.
  EXPECT_EQ(pc::GetCursor().row, 10);
  EXPECT_EQ(pc::GetCursor().column, 1);
}

}  // namespace
