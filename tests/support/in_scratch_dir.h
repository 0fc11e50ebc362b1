// A test fixture that runs each test inside a fresh scratch directory.
#pragma once

#include <unistd.h>

#include <gtest/gtest.h>

#include "format/bare_name.h"
#include "tests/support/test_support.h"

namespace testing_support {

class InScratchDir : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(getcwd(old_, sizeof old_), nullptr);
    ASSERT_EQ(chdir(dir_.path().c_str()), 0);
    format::CurrentDirectoryNames().Reset();
  }
  void TearDown() override {
    ASSERT_EQ(chdir(old_), 0);
    format::CurrentDirectoryNames().Reset();
  }
  ScratchDir dir_;

 private:
  char old_[4096];
};

}  // namespace testing_support
