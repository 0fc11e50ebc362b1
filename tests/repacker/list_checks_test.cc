// The list checks: every listed file is looked at, the missing ones named in list order.
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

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

}  // namespace
