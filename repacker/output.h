// Everything a run of the repacker shows, in the order it shows it: the screen on standard
// output (the display, from StartScreen on); its end, the last frame or the picture, before a
// stop's "Runtime error" line (which the error stop writes once its hooks ran) or at the run's
// end; then the plain words on standard error. One for each run, held in its RepackRun; a run
// that never starts the screen (the steps' tests) notes its words through it all the same.
#pragma once

#include <optional>
#include <string>

#include "dos/error_stop.h"
#include "repacker/plain_words.h"

namespace repacker {

class Output {
 public:
  Output() = default;
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  // Chooses the display and starts it; from here on every stop ends the screen before its line.
  void StartScreen();

  // The screen's end: the last frame, or the picture. Only the first call shows; false where
  // standard output did not take the picture whole.
  bool EndScreen();

  // A line for standard error at the run's end, or several apart by "\n".
  void Say(std::string text) { words_.SayAtTheEnd(std::move(text)); }
  PlainWords& Words() { return words_; }

  // The end of a run that did its work: the screen's end, then the words. False where standard
  // output lost the picture, which the words then say.
  bool EndDone();

  // The end of a stopped run, whose screen the stop ended: the words, `why` the last of them.
  void EndStopped(const std::string& why);

 private:
  PlainWords words_;
  std::optional<dos::StopHook> lastFrame_;
};

}  // namespace repacker
