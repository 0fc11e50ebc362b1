#include "host/process_guard.h"
#include "unpacker/unpack_run.h"

int main(int argc, char** argv) {
  host::GuardProcess();
  return unpacker::RunUnpacker(argc, argv);
}
