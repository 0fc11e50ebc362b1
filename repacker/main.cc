#include <string>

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
  const repacker::Request request = repacker::ReadArguments(argc, argv);
  if (request == repacker::Request::kRun) return repacker::RunRepacker();
  const std::string text =
      request == repacker::Request::kUsage ? repacker::UsageText() : repacker::VersionText();
  if (host::WriteAll(host::Stream::kOutput, host::TextLines(text))) return repacker::kExitDone;
  // Standard output that takes nothing (a full disk, a reader gone) ends it as a failed console
  // write would have.
  host::WriteAll(host::Stream::kError,
                 host::TextLines("repacker: standard output failed: its text was lost\n"));
  return repacker::kExitOutputLost;
}
