// The repacker's screen as its picture display prints it, for exact comparison in tests.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "repacker/progress_screen.h"
#include "tests/support/test_support.h"

namespace testing_support {

// Code page 437 box characters as the picture shows them.
inline std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

inline const std::vector<std::string>& TitleRows() {
  static const std::vector<std::string> rows = {
      "╔" + Repeat("═", 78) + "╗",
      "║ Ver 1.01" + std::string(13, ' ') + "KAVLEN II KAVLEN2.DAT RE-PACKER." +
          std::string(10, ' ') + "Dato 25/07/01 ║",
      "║        Made in 2001 for the game's modders. Use it at your own risk.         ║",
      "╚" + Repeat("═", 78) + "╝",
  };
  return rows;
}

// A step's row as the picture shows it: its label, and its answer at the answer column.
inline std::string StepRow(repacker::Step step, std::string_view answer) {
  std::string row(repacker::LineOf(step).label);
  row.resize(repacker::kAnswerColumn - 1, ' ');
  row += answer;
  while (!row.empty() && row.back() == ' ') row.pop_back();  // the picture drops them
  return row;
}

inline const std::string kChecked = StepRow(repacker::Step::kCheck, repacker::kCheckedAnswer);
inline const std::string kDoneAll(repacker::kAllDone);

// Rows 5 to 11 of a run that wrote its archive from `names` listed files.
inline std::vector<std::string> SuccessRows(int names) {
  using repacker::Step;
  std::vector<std::string> rows(repacker::kAllDoneRow - 4);
  rows[repacker::LineOf(Step::kCheck).row - 5] = kChecked;
  rows[repacker::LineOf(Step::kHeader).row - 5] =
      StepRow(Step::kHeader, repacker::HeaderAnswer(static_cast<std::uint16_t>(names)));
  rows[repacker::LineOf(Step::kAdjust).row - 5] = StepRow(Step::kAdjust, repacker::kDoneAnswer);
  rows[repacker::LineOf(Step::kCopy).row - 5] = StepRow(Step::kCopy, repacker::kCopyDoneAnswer);
  rows[repacker::kAllDoneRow - 5] = kDoneAll;
  return rows;
}

// The picture of the title band followed by `rows` (row 5 on), with the host's line ends.
inline std::string PictureWithTitle(const std::vector<std::string>& rows) {
  std::string picture;
  for (const std::string& row : TitleRows()) picture += row + "\n";
  for (const std::string& row : rows) picture += row + "\n";
  return HostLines(picture);
}

}  // namespace testing_support
