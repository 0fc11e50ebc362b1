// The unpacker's arguments, of which it takes none, and the usage text it prints for any.
#pragma once

#include "unpacker/messages.h"

namespace unpacker {

// What the command line asks for: a run (no arguments), the help text or the version (the first
// such request among the arguments, which then touches nothing), or else the usage text and
// exit code 2, as any argument gave.
enum class Request { kRun, kHelp, kVersion, kArguments };
Request ReadArguments(int argc, const char* const* argv);

void PrintUsage(Output& out);
void PrintHelp(Output& out);
void PrintVersion(Output& out);

}  // namespace unpacker
