#include "unpacker/usage.h"

#include "format/archive_format.h"
#include "unpacker/messages.h"

namespace unpacker {
namespace {

constexpr char kVersion[] = "Version 0.31 (6/29/00)";
// With its indent of three, the notice fits an 80-column console without wrapping.
constexpr char kNotice[] = "Takes the game's resource archive apart into its members and their list.";

}  // namespace

bool NoArguments(int argc) { return argc <= 1; }

void PrintUsage(Output& out) {
  const char* archive = format::kArchiveName.data();
  out.Text("\nKavlen II Unpack Utility\n");
  out.Text(Format("    %s\n   %s\n", kVersion, kNotice));
  out.Text(Format("\nCopy %s to a separate directory containing this program.\n", archive));
  out.Text(Format("Run it again to unpack the shp and other files in %s\n", archive));
  out.Text("into that directory.\n");
}

}  // namespace unpacker
