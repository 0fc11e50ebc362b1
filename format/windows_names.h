// The names that Windows would not keep as they are. A pure rule, built on every host so that
// its tests run everywhere; only the Windows twin of the host layer applies it.
#pragma once

#include <string_view>

namespace format {

// Why Windows would turn `name` (a bare name) into something else, or nullptr when it keeps it:
// a device name (CON, PRN, AUX, NUL, COM1 to COM9, LPT1 to LPT9, any letter case, with any
// extension), a name ending in a dot or a blank (Windows drops them), or one holding
// < > " | ? * or a code from 01h to 1Fh.
const char* WindowsNameRefusal(std::string_view name);

}  // namespace format
