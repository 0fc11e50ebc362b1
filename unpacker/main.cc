#include "platform/process_guard.h"
#include "unpacker/unpack_run.h"

int main(int argc, char** argv) {
  platform::GuardProcess();
  return unpacker::RunUnpacker(argc, argv);
}
