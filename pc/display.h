// How the text memory reaches the user, chosen once at start: a terminal of at least 80 columns
// whose TERM is set and not "dumb" gets the cells as they change, from a display thread of its
// own, and the exact last frame at the end; anything else gets the final screen as text on
// standard output when the program ends, however it ends (SIGTERM too). The locale's character
// set decides how glyphs outside ASCII are sent.
#pragma once

#include <cstdint>

namespace pc {

// Chooses the display; on a terminal, starts the display thread. Before it is called (as in
// unit tests) the other calls do nothing.
void DisplayStart();

// The last frame, or the picture, and the terminal's modes as they were. Safe to call more
// than once: only the first call shows. False where the picture did not reach standard output
// whole (a full disk, a reader gone).
bool DisplayFinish();

// The display's meeting point with the run: throws what the display's thread threw (no memory),
// once, so that the run stops as for its own. Nothing on the picture display.
void DisplayCheck();

// Sounds the terminal's bell with the next frame; nothing on the picture display.
void DisplayBeep();

// The console scrolls `row` (its 80 cells) off the screen's top: the terminal display scrolls
// it into the terminal's scrollback with the next frame; nothing on the picture display. Called
// under LockScreen, before the row is overwritten.
void DisplayScrolledOff(const std::uint8_t* row);

}  // namespace pc
