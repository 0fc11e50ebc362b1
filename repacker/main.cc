#include "host/process_guard.h"
#include "repacker/driver.h"

// The command line is ignored.
int main() {
  host::GuardProcess();
  return repacker::RunRepacker();
}
