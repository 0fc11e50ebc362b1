#include "host/process_guard.h"
#include "host/stop_signals.h"
#include "host/streams.h"
#include "unpacker/unpack_run.h"

int main(int argc, char** argv) {
  // A signal given at once waits for the handlers below, so that it ends the run as promised.
  host::HoldSignals();
  // Ctrl-C, SIGTERM and SIGQUIT break the run off cleanly. A hang-up does so only where it takes
  // away the terminal that the listing goes to; output to a file or a pipe goes on to the run's
  // end. Watched before the guard, which ignores a hang-up that nothing watches.
  host::WatchStopSignals(host::IsTerminal(host::Stream::kOutput));
  host::GuardProcess();
  host::ReleaseSignals();
  int signal = 0;
  const int code = unpacker::RunUnpacker(argc, argv, &signal);
  if (signal != 0) host::EndBySignal(signal);
  return code;
}
