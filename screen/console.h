// The console's line output: progress and error lines at the console cursor.
//
// Characters land at the cursor one cell after the other in the console colour; past column 80
// the output goes on at column 1 of the next row. CR goes to column 1, LF one row down, BS one
// column left (not past column 1, erasing nothing), BEL beeps; every other code, 0 included,
// shows as its character. A line feed on the bottom row scrolls the whole screen up one row and
// blanks the new bottom row in the console colour. The console colour is the attribute of the
// cell under the cursor at start-up, blink bit cleared. After each write the break flag is
// tested: when set, the keyboard buffer is emptied, "^C" and a line end are written and the
// program ends with 255.
#pragma once

#include <cstdint>
#include <string_view>

namespace screen {

inline constexpr int kExitBreak = 255;

// Keeps a text mode 0 to 3 or 7 as found; any other mode becomes mode 3 (cleared). Takes the
// console colour from the cell under the cursor.
void ConsoleStartup();

void ConsoleWrite(std::string_view text);
void ConsoleWriteLine(std::string_view text);  // the text, then CR LF

std::uint8_t ConsoleColour();

// Ends the program with "^C" when the user broke off; the archive copy calls it between blocks.
// Throws what the display's thread threw (no memory), as the run's own step would.
void CheckBreak();

}  // namespace screen
