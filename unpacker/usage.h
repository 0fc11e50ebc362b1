// The unpacker's arguments, of which it takes none, and the usage text it prints for any.
#pragma once

#include "unpacker/messages.h"

namespace unpacker {

// Whether the command line holds nothing but the program's name.
bool NoArguments(int argc);

void PrintUsage(Output& out);

}  // namespace unpacker
