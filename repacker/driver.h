// The repacker: checks "filelst.txt" and builds a new "Kavlen2.dat" from the listed files, on
// the full-screen text display.
#pragma once

#include <string_view>

namespace repacker {

// The version and its date on the title band.
inline constexpr char kVersion[] = "1.01";
inline constexpr char kDate[] = "25/07/01";

inline constexpr int kExitDone = 0;
inline constexpr int kExitListIncomplete = 1;  // list absent or listed files missing
// Standard output took nothing of the help text or the screen's picture, as a console write to a
// full disk stopped a DOS program with 101.
inline constexpr int kExitOutputLost = 101;

// The whole run in the current directory; returns the exit code (0, 1, an error number, 255).
int RunRepacker();

}  // namespace repacker
