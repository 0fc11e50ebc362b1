// The error stop: its line, what it throws, and the hooks every stop runs first.
#include "dos/error_stop.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace {

using dos::ErrorPlace;
using dos::StopAction;
using dos::StopHook;

constexpr ErrorPlace kWritePlace{0x0029, 0x001E, StopAction::kWrite, "$Kavlen2.dat.new"};
constexpr ErrorPlace kListedPlace{0x0028, 0x0070, StopAction::kOpen};

// Runs `stop`, which must stop; gives what it threw and what it wrote to standard output.
struct Stopped {
  dos::ProgramExit exit{0};
  std::string out;
};
template <typename Call>
Stopped Stop(Call stop) {
  Stopped stopped;
  testing_support::CaptureStdout();
  try {
    stop();
    ADD_FAILURE() << "no stop";
  } catch (const dos::ProgramExit& exit) {
    stopped.exit = exit;
  }
  stopped.out = testing_support::GetCapturedStdout();
  return stopped;
}

TEST(ErrorStopTest, TheLineTheExitCodeAndTheCause) {
  Stopped fixed = Stop([] { dos::RunError(101, kWritePlace); });
  EXPECT_EQ(fixed.out, "Runtime error 101 at 0029:001E.\r\n");
  EXPECT_EQ(fixed.exit.code, 101);
  EXPECT_EQ(fixed.exit.place.segment, 0x0029);
  EXPECT_EQ(fixed.exit.place.offset, 0x001E);
  EXPECT_EQ(fixed.exit.cause.action, StopAction::kWrite);
  EXPECT_EQ(fixed.exit.cause.file, "$Kavlen2.dat.new");

  // A place that does not name its file is told it as it stops; one that does keeps its own.
  Stopped listed = Stop([] { dos::Check(2, kListedPlace, "A.SHP"); });
  EXPECT_EQ(listed.out, "Runtime error 002 at 0028:0070.\r\n");
  EXPECT_EQ(listed.exit.cause.action, StopAction::kOpen);
  EXPECT_EQ(listed.exit.cause.file, "A.SHP");
  EXPECT_EQ(Stop([] { dos::RunError(5, kListedPlace); }).exit.cause.file, "");

  // An end of the program writes no line and keeps the cause it is given.
  Stopped ended = Stop([] { dos::EndProgram(1, {StopAction::kMissing, "filelst.txt"}); });
  EXPECT_EQ(ended.out, "");
  EXPECT_EQ(ended.exit.code, 1);
  EXPECT_EQ(ended.exit.cause.action, StopAction::kMissing);
  EXPECT_EQ(ended.exit.cause.file, "filelst.txt");
}

TEST(ErrorStopTest, EveryLiveHookRunsOnceInItsTurnBeforeTheLine) {
  std::vector<std::string> ran;
  const StopHook display([&] { ran.push_back("display"); }, StopHook::Turn::kScreen);
  const StopHook outer([&] { ran.push_back("outer"); });
  {
    const StopHook gone([&] { ran.push_back("gone"); });
  }
  const StopHook inner([&] { ran.push_back("inner"); });
  const StopHook later([&] { ran.push_back("later screen"); }, StopHook::Turn::kScreen);

  Stop([] { dos::RunError(101, kWritePlace); });
  EXPECT_EQ(ran, (std::vector<std::string>{"inner", "outer", "later screen", "display"}));

  // The stop's own screen text comes between the writes put out and the screen shown.
  ran.clear();
  Stop([&] { dos::EndProgram(255, {StopAction::kBreak, {}}, [&] { ran.push_back("^C"); }); });
  EXPECT_EQ(ran, (std::vector<std::string>{"inner", "outer", "^C", "later screen", "display"}));
}

// A gatherer whose own flush meets a full disk: that is the stop, with its own line alone, and
// every other hook still runs once; the stop that was under way does not go on.
TEST(ErrorStopTest, AHookThatStopsMakesTheStopAndTheOthersStillRunOnce) {
  std::vector<std::string> ran;
  const StopHook display([&] { ran.push_back("display"); }, StopHook::Turn::kScreen);
  const StopHook outer([&] { ran.push_back("outer"); });
  const StopHook full([&] {
    ran.push_back("full");
    dos::RunError(101, kWritePlace);
  });
  bool screenText = false;
  Stopped stopped = Stop([&] {
    dos::EndProgram(255, {StopAction::kBreak, {}}, [&] { screenText = true; });
  });
  EXPECT_EQ(ran, (std::vector<std::string>{"full", "outer", "display"}));
  EXPECT_FALSE(screenText);
  EXPECT_EQ(stopped.exit.code, 101);
  EXPECT_EQ(stopped.exit.cause.action, StopAction::kWrite);
  EXPECT_EQ(stopped.out, "Runtime error 101 at 0029:001E.\r\n");

  // The next stop runs them all again, once each.
  ran.clear();
  stopped = Stop([] { dos::RunError(2, kListedPlace, "B.SHP"); });
  EXPECT_EQ(ran, (std::vector<std::string>{"full", "outer", "display"}));
  EXPECT_EQ(stopped.exit.code, 101);
}

}  // namespace
