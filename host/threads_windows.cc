#include "host/threads.h"

namespace host {

// A process's handles take no lock that makes threads wait on each other: threads share them.
const bool kOwnFileTables = false;

bool OwnFileTable(FileHandle) { return false; }

}  // namespace host
