/*
 * Turns the command line into a Request and prints the usage, help and version texts through
 * Output. ReadArguments only classifies: its caller acts on the answer, printing the matching text
 * or going on with the run. The usage and version texts both take their number from kVersion, so
 * they agree.
 */
#include "unpacker/usage.h"

#include <string_view>

#include "format/archive_format.h"
#include "unpacker/messages.h"

namespace unpacker {
namespace {

constexpr char kVersion[] = "0.31 (6/29/00)";
// With its indent of three, the notice fits an 80-column console without wrapping.
constexpr char kNotice[] =
    "Takes the game's resource archive apart into its members and their list.";

}  // namespace

Request ReadArguments(int argc, const char* const* argv) {
  // The first help or version request wins, even after unknown arguments: `x --version -h` gives
  // kVersion. Matches are exact, so `--Help` counts as unknown.
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument == "--help" || argument == "-h" || argument == "-?" || argument == "/?")
      return Request::kHelp;
    if (argument == "--version") return Request::kVersion;
  }
  return argc <= 1 ? Request::kRun : Request::kArguments;
}

void PrintUsage(Output& out) {
  // Passed to %s below, so the name's characters must end in a NUL.
  const char* archive = format::kArchiveName.data();
  out.Text("\nKavlen II Unpack Utility\n");
  out.Text(Format("    Version %s\n   %s\n", kVersion, kNotice));
  out.Text(Format("\nCopy %s to a separate directory containing this program.\n", archive));
  out.Text(Format("Run it again to unpack the shp and other files in %s\n", archive));
  out.Text("into that directory.\n");
}

}  // namespace unpacker

namespace unpacker {

void PrintHelp(Output& out) {
  // The exit codes listed here restate the kExit constants of unpack_run.h and must change with
  // them.
  out.Text(
      "Usage: unpacker\n"
      "Takes Kavlen2.dat in the current directory apart: prints its directory, writes\n"
      "every member into a file of its own, and writes filelst.txt, the members' names\n"
      "one a line. Member files already there are replaced; Kavlen2.dat is only read.\n"
      "Exit codes: 0 done; 1 no Kavlen2.dat here; 2 arguments given; 3 a member, the\n"
      "list or the listing could not be written, or a member was refused; 4 the\n"
      "archive is damaged (nothing was created).\n"
      "--help, -h, -? and /? print this text, --version the version; any other\n"
      "argument prints the usage text and ends with 2.\n");
}

void PrintVersion(Output& out) {
  out.Text(Format("unpacker %s, kavlen-tools %s\n", kVersion, KAVLEN_PACKAGE_VERSION));
}

}  // namespace unpacker
