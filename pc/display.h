// How the text memory reaches the user, chosen once at start:
//  - terminal: standard output is a terminal of at least 80 columns whose TERM is set and not
//    "dumb". A display thread of its own sends the screen: the terminal's lines scrolled into its
//    scrollback and the screen drawn whole first, then only the cells that changed, about 60
//    times a second at most, so that every change shows within a frame or two whatever the
//    program waits in; whole again after a resize or a stop, and not at all while the terminal
//    is narrower than 80 columns. A terminal of fewer than 25 rows shows the rows that fit,
//    following the console cursor (the top rows while it is among them). The rows that leave
//    the terminal's top, as the console scrolls or the rows in view follow its cursor down, go
//    by a real scroll of the terminal into its scrollback. The echo of typed keys is off
//    meanwhile (they stay queued). The last frame is exact; a run that ends while the terminal
//    is too small prints the picture instead.
//  - picture: anything else. When the program ends, however it ends (SIGTERM too), the final
//    screen is written to standard output as text, cut to the terminal's width when that is
//    under 80.
// The locale's character set decides how glyphs outside ASCII are sent.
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
