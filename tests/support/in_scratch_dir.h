// A test fixture that runs each test inside a fresh scratch directory.
#pragma once

#include <filesystem>

#include <gtest/gtest.h>

#include "files/name_index.h"
#include "host/files.h"
#include "tests/support/test_support.h"

namespace testing_support {

class InScratchDir : public ::testing::Test {
 protected:
  void SetUp() override {
    old_ = std::filesystem::current_path();
    std::filesystem::current_path(host::NativePath(dir_.path()));
    files::CurrentDirectoryNames().Reset();
  }
  void TearDown() override {
    std::filesystem::current_path(old_);
    files::CurrentDirectoryNames().Reset();
  }
  ScratchDir dir_;

 private:
  std::filesystem::path old_;
};

}  // namespace testing_support
