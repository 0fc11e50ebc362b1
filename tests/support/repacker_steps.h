// The repacker's steps one by one, in-process in a scratch directory, with files changed
// between them as a user's other programs might: the fixture the step tests share.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "dos/break_flag.h"
#include "dos/error_stop.h"
#include "pc/video.h"
#include "repacker/archive_assembly.h"
#include "repacker/directory_building.h"
#include "repacker/list_checks.h"
#include "repacker/plain_words.h"
#include "repacker/repack_run.h"
#include "repacker/stop_words.h"
#include "screen/console.h"
#include "screen/toolkit.h"
#include "tests/support/in_scratch_dir.h"
#include "tests/support/screen_view.h"
#include "tests/support/test_support.h"

namespace testing_support {

// How a step ended.
struct StepStop {
  int code = 0;      // 0: the step ran to its end
  std::string line;  // what the error stop wrote
  std::string why;   // its plain line, by its cause
};

// The steps run on a fresh run in a scratch directory, the screen started as the driver starts
// it; each test file names its own suite after it.
class RepackerSteps : public InScratchDir {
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
  StepStop RunStep(const std::function<void(repacker::RepackRun&)>& step) {
    CaptureStdout();
    StepStop stop;
    try {
      step(*run_);
    } catch (const dos::ProgramExit& exit) {
      stop.code = exit.code;
      run_->EndStopped(exit.code == dos::kDiskFull);
      stop.why = repacker::StopText(exit, *run_);
    }
    stop.line = GetCapturedStdout();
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
  // The run's own directory, which the test's file calls share with the steps.
  files::Directory& directory() { return run_->directory; }
  std::optional<repacker::RepackRun> run_;  // a fresh run for each test
  const std::string kOld = "the old archive, which must survive";
  // What a stop after the directory's work file was made keeps: one line for the old archive,
  // one for the work files.
  static constexpr char kKept[] =
      "the old Kavlen2.dat is kept as it was\n$Kavlen2.tmp goes with the next repack";
  // Once the new archive's work file was made, a stop removes it.
  static constexpr char kKeptNewRemoved[] =
      "the old Kavlen2.dat is kept as it was\n"
      "$Kavlen2.dat.new was removed; $Kavlen2.tmp goes with the next repack";
  const std::string kVanished = "\"B.SHP\" vanished during the run, after the list was checked\n";
  const std::string kVanishedInTheCopy =
      kVanished + kKeptNewRemoved + "\nput it back and run again";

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

// What `words` put out on standard error, line by line, "repacker: " in front of each.
inline std::vector<std::string> SaidLines(repacker::PlainWords& words) {
  testing::internal::CaptureStderr();
  words.PutOut();
  const std::string err = testing::internal::GetCapturedStderr();
  std::vector<std::string> lines;
  for (std::size_t at = 0, end; (end = err.find('\n', at)) != std::string::npos; at = end + 1) {
    lines.push_back(err.substr(at, end - at));
    if (lines.back().ends_with('\r')) lines.back().pop_back();
  }
  return lines;
}

}  // namespace testing_support
