// The list checks: every listed file is looked at, the missing ones named in list order.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "repacker/plain_words.h"
#include "tests/support/repacker_steps.h"

namespace {

using Stop = testing_support::StepStop;
using testing_support::RowChars;

class ListChecksTest : public testing_support::RepackerSteps {};

TEST_F(ListChecksTest, LongListCheckNamesTheMissingFilesInListOrder) {
  ManyFiles();
  ASSERT_TRUE(testing_support::RemoveFile(Name(123)));
  ASSERT_TRUE(testing_support::RemoveFile(Name(456)));
  ASSERT_TRUE(
      testing_support::RenameFile(Name(300), "e300.shp"));  // found by the case rule: present
  Stop stop = RunStep(repacker::CheckListIntegrity);
  EXPECT_EQ(stop.code, 1);
  EXPECT_EQ(RowChars(7).substr(0, 21), "ERROR! Missing :E123.");
  EXPECT_EQ(RowChars(8).substr(0, 21), "ERROR! Missing :E456.");
  EXPECT_EQ(RowChars(10).substr(0, 18), "2 missing file(s) ");
}

// What the slips added say on standard error, line by line, "repacker: " in front.
std::vector<std::string> SaidLines(const repacker::ListSlips& slips) {
  repacker::PlainWords words;
  slips.SayTo(words);
  return testing_support::SaidLines(words);
}

// Every kind of slip, told for a 12-character name on a line of a 65,534-name list: each line fits
// an 80-column terminal, the advice comes once after a kind's lines, and past the first few of a
// kind the rest are counted.
TEST(ListSlipsTest, EveryKindFitsEightyColumnsAndIsAdvisedOnceAfterItsFirstFewLines) {
  constexpr int kLast = static_cast<int>(repacker::ListSlip::kCutToAFile);
  constexpr std::size_t kNamed = repacker::ListSlips::kNamedLines;
  const format::ListReader::Line line{65534, false, true, "123456789"};
  std::vector<std::string> advice;
  for (int kind = 0; kind <= kLast; ++kind) {
    SCOPED_TRACE(kind);
    repacker::ListSlips slips;
    for (std::size_t i = 0; i < kNamed + 2; ++i)
      slips.Add(static_cast<repacker::ListSlip>(kind), line, "ABCDEFGH.SHP");
    const std::vector<std::string> lines = SaidLines(slips);
    ASSERT_EQ(lines.size(), kNamed + 2);
    for (const std::string& said : lines) EXPECT_LE(said.size(), 80u) << said;
    for (std::size_t i = 0; i < kNamed; ++i)
      EXPECT_TRUE(lines[i].starts_with("repacker: filelst.txt line 65534")) << lines[i];
    EXPECT_TRUE(lines[kNamed].starts_with("repacker: ... and 2 more lines ")) << lines[kNamed];
    advice.push_back(lines.back());
  }
  // Each kind has advice of its own.
  std::sort(advice.begin(), advice.end());
  EXPECT_EQ(std::unique(advice.begin(), advice.end()), advice.end());
}

// Slips of several kinds name at most ten lines in all, so that 200 missing files of four kinds
// take at most 20 lines; each kind still gets its count and its advice.
TEST(ListSlipsTest, ManyKindsNameTenLinesInAllAndCountTheRest) {
  repacker::ListSlips slips;
  const repacker::ListSlip kinds[] = {repacker::ListSlip::kNotThere, repacker::ListSlip::kEmptyName,
                                      repacker::ListSlip::kDirectory,
                                      repacker::ListSlip::kReadOnly};
  for (int i = 0; i < 200; ++i) {
    const format::ListReader::Line line{static_cast<std::uint64_t>(i + 1), false, false, ""};
    slips.Add(kinds[i % 4], line, "NAME" + std::to_string(i));
  }
  const std::vector<std::string> lines = SaidLines(slips);
  EXPECT_EQ(lines.size(), 10u + 4 * 2);
  EXPECT_EQ(std::count_if(
                lines.begin(), lines.end(),
                [](const std::string& l) { return l.starts_with("repacker: filelst.txt line "); }),
            10);
  // The first ten lines named, in turn of kind: three, three, two and two, the rest counted.
  EXPECT_EQ(lines[3], "repacker: ... and 47 more lines name no file here");
  EXPECT_EQ(lines[8], "repacker: ... and 47 more lines are empty");
  EXPECT_EQ(lines[16], "repacker: ... and 48 more lines name read-only files");
}

// Past the first four kinds, the lines of all other kinds are one count: 200 missing files of
// every kind there is still take at most 19 lines, and every slip is named or counted.
TEST(ListSlipsTest, KindsPastTheFirstFewAreCountedInOneLine) {
  constexpr int kKinds = static_cast<int>(repacker::ListSlip::kCutToAFile);  // the missing ones
  repacker::ListSlips slips;
  for (int i = 0; i < 200; ++i) {
    const format::ListReader::Line line{static_cast<std::uint64_t>(i + 1), false, false, ""};
    slips.Add(static_cast<repacker::ListSlip>(i % kKinds), line, "NAME" + std::to_string(i));
  }
  const std::vector<std::string> lines = SaidLines(slips);
  EXPECT_LE(lines.size(), 19u);
  // The kinds are met in turn: the first 200 % kKinds of them once more than the rest. Four kinds
  // are told, 10 of their lines named; the lines of all other kinds are one count.
  std::size_t told = 0;
  for (int kind = 0; kind < 4; ++kind) told += 200 / kKinds + (kind < 200 % kKinds ? 1 : 0);
  const std::size_t others = 200 - told;
  EXPECT_EQ(lines.back(),
            "repacker: ... and " + std::to_string(others) + " more lines of other kinds");
  std::size_t named = 0, counted = 0;
  for (const std::string& said : lines) {
    if (said.starts_with("repacker: filelst.txt line ")) ++named;
    const std::size_t at = said.find("... and ");
    if (at != std::string::npos) counted += std::stoul(said.substr(at + 8));
  }
  EXPECT_EQ(named, 10u);
  EXPECT_EQ(named + counted, 200u);
}

}  // namespace
