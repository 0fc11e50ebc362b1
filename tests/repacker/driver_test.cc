// The repacker's steps one by one, in-process in a scratch directory, with files changed
// between them as a user's other programs might.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dos/break_flag.h"
#include "dos/error_stop.h"
#include "pc/video.h"
#include "repacker/archive_assembly.h"
#include "repacker/directory_building.h"
#include "repacker/list_checks.h"
#include "repacker/repack_run.h"
#include "repacker/stop_words.h"
#include "screen/console.h"
#include "screen/toolkit.h"
#include "tests/support/in_scratch_dir.h"
#include "tests/support/screen_view.h"
#include "tests/support/test_support.h"

namespace {

using testing_support::Le32;
using testing_support::ListOf;
using testing_support::RawEntry;
using testing_support::RowChars;

struct Stop {
  int code = 0;       // 0: the step ran to its end
  std::string line;   // what the error stop wrote
  std::string why;    // its plain line, by its cause
};

class RepackerStepsTest : public testing_support::InScratchDir {
 protected:
  void SetUp() override {
    InScratchDir::SetUp();
    pc::ResetVideo();
    dos::ClearBreak();
    screen::ConsoleStartup();
    screen::ToolkitStartup();
    run_.emplace();
  }
  void TearDown() override {
    run_.reset();
    dos::ClearBreak();
    InScratchDir::TearDown();
  }
  // One step on the run, as RunRepacker runs it.
  Stop RunStep(const std::function<void(repacker::RepackRun&)>& step) {
    testing_support::CaptureStdout();
    Stop stop;
    try {
      step(*run_);
    } catch (const dos::ProgramExit& exit) {
      stop.code = exit.code;
      stop.why = repacker::StopText(exit, *run_);
    }
    stop.line = testing_support::GetCapturedStdout();
    return stop;
  }
  // Two files of 100 and 50 bytes, listed, and an old archive.
  void TwoFiles() {
    dir_.Write("A.SHP", std::string(100, 'a'));
    dir_.Write("B.SHP", std::string(50, 'b'));
    dir_.Write("filelst.txt", ListOf({"A.SHP", "B.SHP"}));
    dir_.Write("Kavlen2.dat", kOld);
  }
  // The directory's names pass, after the checks whose names it must find again.
  static void CheckedHeader(repacker::RepackRun& run) {
    repacker::CheckListIntegrity(run);
    repacker::CreateHeader(run);
  }
  void ThroughTheHeader() {
    ASSERT_EQ(RunStep(repacker::CheckListPresent).code, 0);
    ASSERT_EQ(RunStep(repacker::CheckListIntegrity).code, 0);
    ASSERT_EQ(RunStep(repacker::CreateHeader).code, 0);
    ASSERT_EQ(RunStep(repacker::AdjustHeader).code, 0);
  }
  std::optional<repacker::RepackRun> run_;  // a fresh run for each test
  const std::string kOld = "the old archive, which must survive";
  static constexpr char kKept[] =
      "the old Kavlen2.dat is kept as it was; the work files left behind go with the next run";
  const std::string kVanished = "\"B.SHP\" vanished during the run, after the list was checked; "
                                "put it back and run again; " + std::string(kKept);

  // Lists long enough for the files to be opened and sized ahead of the passes, and for the
  // directory to go out in several blocks: every fault is still met at its own list position.
  static constexpr int kFiles = 600;
  static std::string Name(int i) { return "E" + std::to_string(i) + ".SHP"; }
  static int Size(int i) { return i % 37; }
  void ManyFiles() {
    std::vector<std::string> names;
    for (int i = 0; i < kFiles; ++i) {
      dir_.Write(Name(i), std::string(Size(i), static_cast<char>('a' + i % 26)));
      names.push_back(Name(i));
    }
    dir_.Write("filelst.txt", ListOf(names));
    dir_.Write("Kavlen2.dat", kOld);
  }
  // The directory with the offsets of entries 0 to `patched` - 1 written, the rest still 0.
  static std::string Directory(int patched) {
    std::string directory = Le32(kFiles + 1);
    std::uint32_t offset = 4 + 17 * (kFiles + 1);
    for (int i = 0; i <= kFiles; ++i) {
      directory += RawEntry(i < patched ? offset : 0, i < kFiles ? Name(i) : "");
      if (i < kFiles) offset += Size(i);
    }
    return directory;
  }
};

TEST_F(RepackerStepsTest, TemporaryFileAfterEachPass) {
  TwoFiles();
  ASSERT_EQ(RunStep(CheckedHeader).code, 0);
  EXPECT_EQ(dir_.Read("$Kavlen2.tmp"),
            Le32(0) + RawEntry(0, "A.SHP") + RawEntry(0, "B.SHP") + RawEntry(0, ""));
  EXPECT_EQ(RowChars(7).substr(0, 58), "Creating header............. done (2 SHP + 1 blank entry) ");
  ASSERT_EQ(RunStep(repacker::AdjustHeader).code, 0);
  EXPECT_EQ(dir_.Read("$Kavlen2.tmp"),
            Le32(3) + RawEntry(55, "A.SHP") + RawEntry(155, "B.SHP") + RawEntry(205, ""));
  EXPECT_EQ(RowChars(8).substr(0, 34), "Adjusting header............ done ");
}

TEST_F(RepackerStepsTest, EmptyListGivesTheBlankEntryAlone) {
  dir_.Write("filelst.txt", "");
  ASSERT_EQ(RunStep(CheckedHeader).code, 0);
  EXPECT_EQ(dir_.Read("$Kavlen2.tmp"), std::string(21, '\0'));
  EXPECT_EQ(RowChars(7).substr(28, 30), " done (0 SHP + 1 blank entry) ");
  ASSERT_EQ(RunStep(repacker::AdjustHeader).code, 0);
  EXPECT_EQ(dir_.Read("$Kavlen2.tmp"), Le32(1) + RawEntry(21, ""));
}

TEST_F(RepackerStepsTest, ShorterNameAfterAFullOneLeavesOnlyZeroBytes) {
  dir_.Write("filelst.txt", ListOf({"ABCDEFGH.SHP", "S"}));
  dir_.Write("ABCDEFGH.SHP", "");
  dir_.Write("S", "");
  ASSERT_EQ(RunStep(CheckedHeader).code, 0);
  const std::string tmp = dir_.Read("$Kavlen2.tmp");
  EXPECT_EQ(tmp.substr(8, 13), std::string("ABCDEFGH.SHP\0", 13));
  EXPECT_EQ(tmp.substr(25, 13), std::string("S\0\0\0\0\0\0\0\0\0\0\0\0", 13));
}

TEST_F(RepackerStepsTest, FileRemovedAfterTheCheckStopsWithTwo) {
  TwoFiles();
  ASSERT_EQ(RunStep(repacker::CheckListIntegrity).code, 0);
  ASSERT_EQ(RunStep(repacker::CreateHeader).code, 0);
  ASSERT_TRUE(testing_support::RemoveFile("B.SHP"));
  Stop stop = RunStep(repacker::AdjustHeader);
  EXPECT_EQ(stop.code, 2);
  EXPECT_EQ(stop.line, "Runtime error 002 at 0021:00A0.\r\n");
  EXPECT_EQ(stop.why, kVanished);
  EXPECT_EQ(dir_.Read("Kavlen2.dat"), kOld);
}

TEST_F(RepackerStepsTest, FileRemovedBeforeItsCopyStopsWithTwo) {
  TwoFiles();
  ThroughTheHeader();
  ASSERT_TRUE(testing_support::RemoveFile("B.SHP"));
  Stop stop = RunStep(repacker::CreateDatFile);
  EXPECT_EQ(stop.code, 2);
  EXPECT_EQ(stop.line, "Runtime error 002 at 0028:0070.\r\n");
  EXPECT_EQ(stop.why, kVanished);
  EXPECT_EQ(dir_.Read("Kavlen2.dat"), kOld);
  EXPECT_TRUE(dir_.Has("$Kavlen2.tmp"));
}

TEST_F(RepackerStepsTest, ArchiveThatWouldDisagreeWithItsDirectoryIsNeverInstalled) {
  auto changed = [&](const std::string& file) {
    return "\"" + file + "\" changed during the run (it was written to while it was read, or "
           "its size is no longer the one the new directory holds); leave the listed files alone "
           "while the repacker runs and run again; " + std::string(kKept);
  };
  const std::string list = "filelst.txt changed during the run: it names other files than when "
                           "it was checked; run again once nothing changes it; " + std::string(kKept);
  struct Case {
    const char* what;
    std::function<void(testing_support::ScratchDir&)> change;
    std::string line, why;
  } cases[] = {
      {"a file grew", [](auto& d) { d.Write("A.SHP", std::string(101, 'a')); },
       "Runtime error 100 at 0028:0096.\r\n", changed("A.SHP")},
      {"a file shrank", [](auto& d) { d.Write("B.SHP", std::string(49, 'b')); },
       "Runtime error 100 at 0028:0096.\r\n", changed("B.SHP")},
      {"the list grew", [](auto& d) { d.Write("filelst.txt", ListOf({"A.SHP", "B.SHP", "A.SHP"})); },
       "Runtime error 100 at 0028:0078.\r\n", list},
      {"the list shrank", [](auto& d) { d.Write("filelst.txt", ListOf({"A.SHP"})); },
       "Runtime error 100 at 0028:00AB.\r\n", list},
  };
  for (const Case& c : cases) {
    TearDown();
    for (const std::string& name : dir_.Names()) testing_support::RemoveTree(dir_ / name);
    SetUp();
    TwoFiles();
    ThroughTheHeader();
    c.change(dir_);
    Stop stop = RunStep(repacker::CreateDatFile);
    EXPECT_EQ(stop.code, 100) << c.what;
    EXPECT_EQ(stop.line, c.line) << c.what;
    EXPECT_EQ(stop.why, c.why) << c.what;
    EXPECT_EQ(dir_.Read("Kavlen2.dat"), kOld) << c.what;
  }
}

TEST_F(RepackerStepsTest, LongListCheckNamesTheMissingFilesInListOrder) {
  ManyFiles();
  ASSERT_TRUE(testing_support::RemoveFile(Name(123)));
  ASSERT_TRUE(testing_support::RemoveFile(Name(456)));
  ASSERT_TRUE(testing_support::RenameFile(Name(300), "e300.shp"));  // found by the case rule: present
  Stop stop = RunStep(repacker::CheckListIntegrity);
  EXPECT_EQ(stop.code, 1);
  EXPECT_EQ(RowChars(7).substr(0, 21), "ERROR! Missing :E123.");
  EXPECT_EQ(RowChars(8).substr(0, 21), "ERROR! Missing :E456.");
  EXPECT_EQ(RowChars(10).substr(0, 18), "2 missing file(s) ");
}

TEST_F(RepackerStepsTest, LongListDirectoryBlocksHoldTheOffsetsWrittenBeforeAStop) {
  ManyFiles();
  ASSERT_EQ(RunStep(CheckedHeader).code, 0);
  ASSERT_EQ(RunStep(repacker::AdjustHeader).code, 0);
  EXPECT_EQ(dir_.Read("$Kavlen2.tmp"), Directory(kFiles + 1));

  ASSERT_EQ(RunStep(CheckedHeader).code, 0);
  ASSERT_TRUE(testing_support::RemoveFile(Name(450)));
  Stop stop = RunStep(repacker::AdjustHeader);
  EXPECT_EQ(stop.code, 2);
  EXPECT_EQ(stop.line, "Runtime error 002 at 0021:00A0.\r\n");
  // Entry 0 and one entry behind each of the 450 files sized before the missing one.
  EXPECT_EQ(dir_.Read("$Kavlen2.tmp"), Directory(451));
}

TEST_F(RepackerStepsTest, LongListCopyStopsAtTheFileThatChanged) {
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
TEST_F(RepackerStepsTest, LongListFewFreeHandlesStillGiveTheWholeArchive) {
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizers' own checks open files at thread start and fail without a free handle.
  GTEST_SKIP() << "needs handles of its own under the sanitizers";
#endif
  ManyFiles();
  // The two handles each step's capture of the screen takes, then the list, the archive and one
  // file.
  const long previous = testing_support::LimitOpenFiles(5);
  if (previous < 0) GTEST_SKIP() << "the host has no limit on open files to tighten";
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
  std::string expected = Directory(kFiles + 1);
  for (int i = 0; i < kFiles; ++i) expected += std::string(Size(i), static_cast<char>('a' + i % 26));
  EXPECT_EQ(dir_.Read("Kavlen2.dat"), expected);
}

TEST_F(RepackerStepsTest, NameCountBeyondSixteenBitsStopsWith215) {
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
  const std::string tooMany = "filelst.txt names more than 65,534 files, the most an archive "
                              "holds: take names out of the list; no Kavlen2.dat was made; the "
                              "work files left behind go with the next run";
  EXPECT_EQ(stop.why, tooMany);

  dir_.Write("filelst.txt", list + "X\r\n");  // the 65,536th name
  stop = RunStep(CheckedHeader);
  EXPECT_EQ(stop.code, 215);
  EXPECT_EQ(stop.line, "Runtime error 215 at 0020:0082.\r\n");
  EXPECT_EQ(stop.why, tooMany);
}

TEST_F(RepackerStepsTest, BreakBetweenStepsEndsWith255) {
  TwoFiles();
  ASSERT_EQ(RunStep(repacker::CheckListIntegrity).code, 0);
  dos::RequestBreak();
  Stop stop = RunStep(repacker::CreateHeader);
  EXPECT_EQ(stop.code, 255);
  EXPECT_EQ(RowChars(8).substr(0, 3), "^C ");
  EXPECT_FALSE(dir_.Has("$Kavlen2.tmp"));  // broken off at its first line, before the create
  EXPECT_EQ(dir_.Read("Kavlen2.dat"), kOld);
}

// Each later pass finds its names again in the directory before it looks at any file: a list
// saved in between stops it with 100, the old archive kept.
TEST_F(RepackerStepsTest, ListChangedBetweenPassesStopsWith100BeforeAnyFileOfItIsUsed) {
  struct Case {
    const char* what;
    bool beforeCopy;  // else before the offsets pass
    std::vector<std::string> list;
    std::string line;
  } cases[] = {
      {"lines swapped", false, {"B.SHP", "A.SHP"}, "Runtime error 100 at 0021:0098.\r\n"},
      {"a name added", false, {"A.SHP", "B.SHP", "B.SHP"}, "Runtime error 100 at 0021:0098.\r\n"},
      {"a name dropped", false, {"A.SHP"}, "Runtime error 100 at 0021:00DC.\r\n"},
      {"a file outside named", false, {"A.SHP", "../B.SHP"}, "Runtime error 100 at 0021:0098.\r\n"},
      {"lines swapped before the copy", true, {"B.SHP", "A.SHP"},
       "Runtime error 100 at 0028:006A.\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    TwoFiles();
    ASSERT_EQ(RunStep(CheckedHeader).code, 0);
    if (c.beforeCopy) {
      ASSERT_EQ(RunStep(repacker::AdjustHeader).code, 0);
    }
    dir_.Write("filelst.txt", ListOf(c.list));
    const Stop stop = RunStep(c.beforeCopy ? repacker::CreateDatFile : repacker::AdjustHeader);
    EXPECT_EQ(stop.code, 100);
    EXPECT_EQ(stop.line, c.line);
    EXPECT_EQ(dir_.Read("Kavlen2.dat"), kOld);
  }
}

// A name ends at its first zero byte, as DOS takes it: the file of that name is packed, and
// nothing of the rest of the line reaches its entry.
TEST_F(RepackerStepsTest, ListNameHoldingAZeroByteIsCutThere) {
  TwoFiles();
  dir_.Write("filelst.txt", std::string("A.SHP\0junk\r\nB.SHP\r\n", 19));
  ThroughTheHeader();
  ASSERT_EQ(RunStep(repacker::CreateDatFile).code, 0);
  EXPECT_EQ(dir_.Read("Kavlen2.dat"),
            Le32(3) + RawEntry(55, "A.SHP") + RawEntry(155, "B.SHP") + RawEntry(205, "") +
            std::string(100, 'a') + std::string(50, 'b'));
}

TEST_F(RepackerStepsTest, CompleteRunReplacesTheArchiveAndRemovesItsWorkFiles) {
  TwoFiles();
  ThroughTheHeader();
  ASSERT_EQ(RunStep(repacker::CreateDatFile).code, 0);
  EXPECT_EQ(dir_.Read("Kavlen2.dat"),
            Le32(3) + RawEntry(55, "A.SHP") + RawEntry(155, "B.SHP") + RawEntry(205, "") +
            std::string(100, 'a') + std::string(50, 'b'));
  EXPECT_FALSE(dir_.Has("$Kavlen2.tmp"));
  EXPECT_FALSE(dir_.Has("$Kavlen2.dat.new"));
  EXPECT_EQ(RowChars(9).substr(0, 34), "Creating dat file........... done ");
  EXPECT_EQ(pc::GetCursor().row, 10);
  EXPECT_EQ(pc::GetCursor().column, 1);
}

}  // namespace
