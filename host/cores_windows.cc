/*
 * Counts the bits of the process's affinity mask, else takes the machine's core count.
 */
#include <windows.h>

#include <bitset>
#include <thread>

#include "host/cores.h"

namespace host {

unsigned UsableCores() {
  DWORD_PTR process = 0, system = 0;
  // A mask of 0 names no core: use the fallback.
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0)
    return static_cast<unsigned>(std::bitset<sizeof process * 8>(process).count());
  const unsigned online = std::thread::hardware_concurrency();
  return online > 0 ? online : 1;
}

}  // namespace host
