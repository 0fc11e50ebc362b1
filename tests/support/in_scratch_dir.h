// A test fixture that runs each test inside a fresh scratch directory.
#pragma once

#include <filesystem>

#include <gtest/gtest.h>

#include "format/bare_name.h"
#include "platform/host_files.h"
#include "tests/support/test_support.h"

namespace testing_support {

class InScratchDir : public ::testing::Test {
 protected:
  void SetUp() override {
    old_ = std::filesystem::current_path();
    std::filesystem::current_path(platform::host::NativePath(dir_.path()));
    format::CurrentDirectoryNames().Reset();
  }
  void TearDown() override {
    std::filesystem::current_path(old_);
    format::CurrentDirectoryNames().Reset();
  }
  ScratchDir dir_;

 private:
  std::filesystem::path old_;
};

}  // namespace testing_support
