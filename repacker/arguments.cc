/*
 * Sorts the command line into a request and builds the texts that answer two of them; nothing here
 * prints or exits, which is left to the caller.
 */
#include "repacker/arguments.h"

#include <string_view>

#include "repacker/driver.h"

namespace repacker {

Request ReadArguments(int argc, const char* const* argv) {
  // Starts at 1 to pass over the program's name; with argc 0 or 1 the loop is skipped and the run
  // is chosen.
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument == "--help" || argument == "-h" || argument == "-?" || argument == "/?")
      return Request::kUsage;
    // Returning at once lets the earlier argument win: "x --version --help" gives kVersion at i =
    // 2.
    if (argument == "--version") return Request::kVersion;
  }
  return Request::kRun;
}

std::string UsageText() {
  return "Usage: repacker\n"
         "Builds a new Kavlen2.dat in the current directory from the files that\n"
         "filelst.txt names, in the list's order, on a full-screen display. The list holds\n"
         "one name a line, at most 12 characters, each line ended by CR LF. The old\n"
         "Kavlen2.dat stays until the new one is complete.\n"
         "Exit codes: 0 a new archive; 1 the list or listed files missing; 2-162 and 215 a\n"
         "file error by its DOS number; 255 broken off by Ctrl-C.\n"
         "--help, -h, -? and /? print this text, --version the version; other arguments\n"
         "are ignored.\n";
}

std::string VersionText() {
  // The std::string conversion makes each + in the chain a string concatenation.
  return "repacker " + std::string(kVersion) + " (" + kDate + "), kavlen-tools " +
         KAVLEN_PACKAGE_VERSION + "\n";
}

}  // namespace repacker
