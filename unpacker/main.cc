#include "host/process_guard.h"
#include "host/stop_signals.h"
#include "host/streams.h"
#include "unpacker/unpack_run.h"

int main(int argc, char** argv) {
  host::GuardProcess();
  // Ctrl-C and SIGTERM break the run off cleanly. A hang-up does so only where it takes away
  // the terminal that the listing goes to; output to a file or a pipe goes on to the run's end.
  host::WatchStopSignals(host::IsTerminal(host::Stream::kOutput));
  int signal = 0;
  const int code = unpacker::RunUnpacker(argc, argv, &signal);
  if (signal != 0) host::EndBySignal(signal);
  return code;
}
