#include "dos/break_flag.h"
#include "host/process_guard.h"
#include "host/streams.h"
#include "repacker/arguments.h"
#include "repacker/driver.h"

// A request for the usage or the version is answered before anything is touched; every other
// argument is ignored.
int main(int argc, char** argv) {
  // A signal given at once waits for the break's handler and the ignores, so that Ctrl-C ends
  // the run with 255 and a hang-up is ignored from the first instant. SIGTERM and SIGQUIT end
  // the program by their default action until the display takes them over; nothing is touched
  // before that.
  host::HoldSignals();
  host::GuardProcess();
  dos::InstallBreakHandler();
  host::ReleaseSignals();
  switch (repacker::ReadArguments(argc, argv)) {
    case repacker::Request::kUsage:
      host::WriteAll(host::Stream::kOutput, host::TextLines(repacker::UsageText()));
      return repacker::kExitDone;
    case repacker::Request::kVersion:
      host::WriteAll(host::Stream::kOutput, host::TextLines(repacker::VersionText()));
      return repacker::kExitDone;
    case repacker::Request::kRun:
      break;
  }
  return repacker::RunRepacker();
}
