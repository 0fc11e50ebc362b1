// The list checks: every listed file is looked at, the missing ones named in list order.
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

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
  ASSERT_TRUE(testing_support::RenameFile(Name(300), "e300.shp"));  // found by the case rule: present
  Stop stop = RunStep(repacker::CheckListIntegrity);
  EXPECT_EQ(stop.code, 1);
  EXPECT_EQ(RowChars(7).substr(0, 21), "ERROR! Missing :E123.");
  EXPECT_EQ(RowChars(8).substr(0, 21), "ERROR! Missing :E456.");
  EXPECT_EQ(RowChars(10).substr(0, 18), "2 missing file(s) ");
}

// Every kind of slip, told for a 12-character name on a line of a 65,534-name list: each line fits
// an 80-column terminal, the advice comes once after a kind's lines, and past the first few of a
// kind the rest are counted.
TEST(ListSlipsTest, EveryKindFitsEightyColumnsAndIsAdvisedOnceAfterItsFirstFewLines) {
  constexpr int kLast = static_cast<int>(repacker::ListSlip::kCutToAFile);
  constexpr int kLines = repacker::ListSlips::kNamedLines + 2;
  repacker::ListSlips slips;
  for (int kind = 0; kind <= kLast; ++kind) {
    for (int i = 0; i < kLines; ++i) {
      format::ListReader::Line line{65534, false, true, "123456789"};
      slips.Add(static_cast<repacker::ListSlip>(kind), line, "ABCDEFGH.SHP");
    }
  }
  repacker::PlainWords words;
  slips.SayTo(words);
  testing::internal::CaptureStderr();
  words.PutOut();
  const std::string err = testing::internal::GetCapturedStderr();
  std::vector<std::string> lines;
  for (std::size_t at = 0, end; (end = err.find('\n', at)) != std::string::npos; at = end + 1)
    lines.push_back(err.substr(at, end - at));
  ASSERT_EQ(lines.size(), static_cast<std::size_t>((kLast + 1) * (repacker::ListSlips::kNamedLines + 2)));
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (!lines[i].empty() && lines[i].back() == '\r') lines[i].pop_back();
    EXPECT_LE(lines[i].size(), 80u) << lines[i];
    const std::size_t inKind = i % (repacker::ListSlips::kNamedLines + 2);
    if (inKind < repacker::ListSlips::kNamedLines) {
      EXPECT_TRUE(lines[i].starts_with("repacker: filelst.txt line 65534")) << lines[i];
    } else if (inKind == repacker::ListSlips::kNamedLines) {
      EXPECT_TRUE(lines[i].starts_with("repacker: ... and 2 more lines ")) << lines[i];
    }
  }
  // The advice lines are all different: each kind has its own.
  std::vector<std::string> advice;
  for (std::size_t i = repacker::ListSlips::kNamedLines + 1; i < lines.size();
       i += repacker::ListSlips::kNamedLines + 2)
    advice.push_back(lines[i]);
  std::sort(advice.begin(), advice.end());
  EXPECT_EQ(std::unique(advice.begin(), advice.end()), advice.end());
}

}  // namespace
