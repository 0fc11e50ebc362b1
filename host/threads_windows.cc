#include <utility>

#include "host/threads.h"

namespace host {

// Console events come on a thread of the system's own: there is no signal to block.
bool HelperThread::Start(const char* name, Calls calls) {
  Prepare(std::move(calls));
  return Launch(name);
}

// A process's handles take no lock that makes threads wait on each other: threads share them.
const bool kOwnFileTables = false;

bool OwnFileTable(FileHandle) { return false; }

}  // namespace host
