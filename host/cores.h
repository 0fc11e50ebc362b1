// How many processor cores this process may run on (its affinity, as taskset or a container
// sets it), for a program that decides how much to do side by side.
#pragma once

namespace host {

// At least 1.
unsigned UsableCores();

}  // namespace host
