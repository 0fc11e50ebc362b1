/*
 * Shows the title band and then the progress of the steps, by two routes. Labels and error lines
 * go through the console, so its cursor moves on with them, while titles, answers and the closing
 * line are written at fixed places. ShowTitle belongs before the steps, since it paints all 80 by
 * 25 cells.
 */
#include "repacker/progress_screen.h"

#include "screen/console.h"
#include "screen/toolkit.h"

namespace repacker {
namespace {

// The notice on row 3, in code page 437 ("p\x86" is "på").
std::string Notice(std::string_view year, bool english) {
  if (english)
    return "Made in " + std::string(year) + " for the game's modders. Use it at your own risk.";
  // The blank behind \x86 also ends the escape: a hex digit there, such as the e of "eget", would
  // be read as part of it.
  return "Lavet i " + std::string(year) + " til spillets modders. Brug det p\x86 eget ansvar.";
}

}  // namespace

void ShowTitle(std::string_view title, std::string_view date, std::string_view version,
               std::string_view year, bool english) {
  screen::PaintArea(1, 1, 80, 25, kWhite, kBlack, 0);
  screen::FramedWindow(1, 1, 80, 4, kTitleFg, kTitleBg, screen::kDoubleFrame);
  screen::WriteAt(3, 2, kTitleFg, kTitleBg, "Ver " + std::string(version));
  screen::WriteAt(66, 2, kTitleFg, kTitleBg, "Dato " + std::string(date));
  screen::WriteCentred(2, kTitleFg, kTitleBg, title);
  screen::WriteCentred(3, kTitleFg, kTitleBg, Notice(year, english));
}

void StepPlaced(Step step) { screen::PlaceCursor(kLabelColumn, LineOf(step).row); }

void StepBegun(Step step) {
  // The cursor is set first because the console writes wherever it stands.
  StepPlaced(step);
  screen::ConsoleWriteLine(LineOf(step).label);
}

void StepDone(Step step, std::string_view answer) {
  screen::WriteAt(kAnswerColumn, LineOf(step).row, kAnswerFg, kAnswerBg, answer);
}

void FilesCopied(std::uint16_t files) {
  // The number is not padded, so a shorter one would leave old digits standing: 9 written over 10
  // would show 90.
  screen::WriteAt(kAnswerColumn, LineOf(Step::kCopy).row, kAnswerFg, kAnswerBg,
                  std::to_string(files));
}

void FileMissing(std::string_view name) {
  screen::ConsoleWriteLine("ERROR! Missing :" + std::string(name));
}

void MissingFiles(std::uint32_t missing) {
  screen::ConsoleWriteLine("");
  screen::ConsoleWriteLine(std::to_string(missing) + " missing file(s)");
  screen::ConsoleWriteLine(
      "Program has stopped, do to physical missing file(s), which are in the list.");
}

void ListAbsent() {
  screen::PlaceCursor(kLabelColumn, kListAbsentRow);
  screen::ConsoleWriteLine("Filelst.txt not found...");
  screen::ConsoleWriteLine("Please put me where the file filelst.txt is present.");
}

void AllDone() { screen::WriteAt(kLabelColumn, kAllDoneRow, kAnswerFg, kAnswerBg, kAllDone); }

}  // namespace repacker
