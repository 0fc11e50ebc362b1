/*
 * Counts the CPUs in the affinity mask, with the standard library's figure as fallback.
 */
#include <sched.h>

#include <thread>

#include "host/cores.h"

namespace host {

unsigned UsableCores() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) return static_cast<unsigned>(CPU_COUNT(&set));
  // Reached, for one, when the kernel's mask outgrows cpu_set_t; 0 here means unknown.
  const unsigned online = std::thread::hardware_concurrency();
  return online > 0 ? online : 1;
}

}  // namespace host
