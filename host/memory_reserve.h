// A reserve of memory that the first failed allocation on the run's own thread gives back, so
// that the failure can still be thrown, caught and reported there; a helper thread's failure
// throws without it. Standard C++ alone: one definition for every host.
#pragma once

namespace host {

// Sets the reserve aside, unless it is set aside already, and makes every failed allocation
// throw std::bad_alloc at once: on the calling thread, the run's, from the reserve while it
// lasts; on a helper thread without it, which stays for the run's own stop. False when not even
// the reserve can be had: the program is out of memory before it starts, and should say so and
// end without throwing anything.
bool KeepMemoryReserve();

// Whether the reserve is still set aside: no failed allocation on the run's thread spent it.
bool MemoryReserveKept();

}  // namespace host
