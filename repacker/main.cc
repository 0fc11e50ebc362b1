#include "host/process_guard.h"
#include "host/streams.h"
#include "repacker/arguments.h"
#include "repacker/driver.h"

// A request for the usage or the version is answered before anything is touched; every other
// argument is ignored.
int main(int argc, char** argv) {
  host::GuardProcess();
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
