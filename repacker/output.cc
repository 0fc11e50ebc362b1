/*
 * Ends the screen before the plain words go out: EndDone does both itself, while for EndStopped
 * the hook set by StartScreen has already ended the screen.
 */
#include "repacker/output.h"

#include "pc/display.h"

namespace repacker {

void Output::StartScreen() {
  pc::DisplayStart();
  lastFrame_.emplace([] { pc::DisplayFinish(); }, dos::StopHook::Turn::kScreen);
}

bool Output::EndScreen() { return pc::DisplayFinish(); }

bool Output::EndDone() {
  const bool shown = EndScreen();
  if (!shown)
    Say("standard output failed: the screen's picture was lost\n"
        "the new Kavlen2.dat is in place all the same");
  words_.PutOut();
  return shown;
}

void Output::EndStopped(const std::string& why) {
  if (!why.empty()) Say(why);
  words_.PutOut();
}

}  // namespace repacker
