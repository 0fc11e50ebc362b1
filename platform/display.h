// How the text memory reaches the user, chosen once at start:
//  - terminal: standard output is a terminal of at least 80 x 25 whose TERM is set and not
//    "dumb". The terminal is cleared once and from then on gets only the cells that changed, at
//    most about 60 frames a second, and always a last frame when the program ends.
//  - picture: anything else. When the program ends, however it ends, the final screen is
//    written to standard output as text.
#pragma once

namespace platform {

enum class DisplayKind { kNone, kTerminal, kPicture };

// Chooses the display and, on a terminal, draws the whole screen. Before it is called (as in
// unit tests) the other calls do nothing.
void DisplayStart();

// Sends a frame when the screen changed and the last frame is old enough; cheap otherwise.
void DisplayTick();

// The last frame, or the picture. Safe to call more than once: only the first call shows.
void DisplayFinish();

// Sounds the terminal's bell; nothing on the picture display.
void DisplayBeep();

DisplayKind CurrentDisplay();

}  // namespace platform
