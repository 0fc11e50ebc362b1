// The repacker's screen: the title band, and the progress of the steps below it. The one table of
// rows, columns, labels and colours; the steps report events and never place text themselves.
//
//   rows 1-4   the title band: version, date and title on row 2, the notice on row 3
//   row 6      "Checking list integrity....." and its answer at column 30
//   row 7      "Creating header............." and its answer
//   row 8      "Adjusting header............" and its answer
//   row 9      "Creating dat file..........." and the count of files copied, then its answer
//   row 11     "All done.... A new Kavlen2.dat was created."
//
// A label goes out through the console at its row, so that what follows it (the missing files,
// a "^C") comes on the lines below and scrolls as the console does; answers are written into the
// cells at column 30 and leave the console cursor where it is.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace repacker {

enum class Step : std::uint8_t { kCheck, kHeader, kAdjust, kCopy };

struct StepLine {
  std::uint8_t row;
  std::string_view label;  // the console line that begins the step
};

inline constexpr StepLine kStepLines[] = {
    {6, "Checking list integrity....."},
    {7, "Creating header............."},
    {8, "Adjusting header............"},
    {9, "Creating dat file..........."},
};
inline constexpr std::uint8_t kLabelColumn = 1;
inline constexpr std::uint8_t kAnswerColumn = 30;
inline constexpr std::uint8_t kAllDoneRow = 11;
// The row where the list's absence is told.
inline constexpr std::uint8_t kListAbsentRow = 6;

inline constexpr std::uint8_t kWhite = 15, kBlue = 1, kBlack = 0;
inline constexpr std::uint8_t kAnswerFg = kWhite, kAnswerBg = kBlack;
inline constexpr std::uint8_t kTitleFg = kWhite, kTitleBg = kBlue;

inline constexpr std::string_view kCheckedAnswer = "ok";
inline constexpr std::string_view kDoneAnswer = "done";
// The copy's answer covers the five cells its count can take.
inline constexpr std::string_view kCopyDoneAnswer = "done ";
inline constexpr std::string_view kAllDone = "All done.... A new Kavlen2.dat was created.";

constexpr const StepLine& LineOf(Step step) { return kStepLines[static_cast<int>(step)]; }

// The header step's answer for `names` listed names.
inline std::string HeaderAnswer(std::uint16_t names) {
  return "done (" + std::to_string(names) + " SHP + 1 blank entry)";
}

// The whole screen painted, and the title band: version, date and title on row 2, the notice
// built around `year` on row 3.
void ShowTitle(std::string_view title, std::string_view date, std::string_view version,
               std::string_view year, bool english);

// The console cursor on the step's row, where a step that checks something first begins.
void StepPlaced(Step step);
// The step's label on its row, through the console.
void StepBegun(Step step);
// The step's answer beside its label.
void StepDone(Step step, std::string_view answer);
// The copy's count of files whose bytes are all written, beside its label.
void FilesCopied(std::uint16_t files);
// A listed file that is not there, or cannot be used, on the console's next line.
void FileMissing(std::string_view name);
// The end of a check that found files missing, on the console's next lines.
void MissingFiles(std::uint32_t missing);
// The list is not there: said at its row.
void ListAbsent();
void AllDone();

}  // namespace repacker
