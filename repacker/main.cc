#include "platform/process_guard.h"
#include "repacker/driver.h"

// The command line is ignored.
int main() {
  platform::GuardProcess();
  return repacker::RunRepacker();
}
