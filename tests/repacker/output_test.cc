// One run's output in the order the user meets it: the screen's picture, then a stop's line, on
// standard output; the words noted during the run, then the stop's own, on standard error.
#include "repacker/output.h"

#include <gtest/gtest.h>

#include <string>

#include "dos/error_stop.h"
#include "pc/video.h"
#include "screen/console.h"
#include "tests/support/test_support.h"

namespace {

TEST(OutputTest, AStopShowsTheScreenBeforeItsLineAndTheWordsAfterIt) {
  pc::ResetVideo();
  screen::ConsoleStartup();
  testing_support::CaptureStdout();
  testing_support::CaptureStderr();
  {
    repacker::Output out;
    out.StartScreen();  // standard output is no terminal: the picture at the screen's end
    screen::ConsoleWrite("Checking");
    out.Say("filelst.txt line 2 is empty");
    try {
      dos::RunError(5, {0x0028, 0x003D, dos::StopAction::kCreate, "$Kavlen2.dat.new"});
    } catch (const dos::ProgramExit&) {
    }
    out.EndStopped("creating \"$Kavlen2.dat.new\" failed:\nDOS error 5 (access denied)");
    // The stop ended the screen; the end of the run shows it no second time.
    EXPECT_TRUE(out.EndScreen());
  }
  const std::string err = testing_support::GetCapturedStderr();
  const std::string shown = testing_support::GetCapturedStdout();
  EXPECT_EQ(shown,
            testing_support::HostLines("Checking\n") + "Runtime error 005 at 0028:003D.\r\n");
  EXPECT_EQ(err, testing_support::HostLines("repacker: filelst.txt line 2 is empty\n"
                                            "repacker: creating \"$Kavlen2.dat.new\" failed:\n"
                                            "repacker: DOS error 5 (access denied)\n"));
}

}  // namespace
