// The repacker's command line: it takes no arguments, answers a request for its usage or its
// version, and ignores everything else.
#pragma once

#include <string>

namespace repacker {

enum class Request { kRun, kUsage, kVersion };

// The first of "--help", "-h", "-?", "/?" (the usage) or "--version" among the arguments
// decides; with none of them, the run.
Request ReadArguments(int argc, const char* const* argv);

// What the usage and the version requests print: text ending in "\n".
std::string UsageText();
std::string VersionText();

}  // namespace repacker
