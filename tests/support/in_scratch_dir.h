// A test fixture that runs each test inside a fresh scratch directory.
#pragma once

#include <filesystem>
#include <optional>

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
    names_.emplace();
  }
  void TearDown() override {
    names_.reset();
    std::filesystem::current_path(old_);
  }
  // Goes on in `path`, with its names learnt afresh as a run that starts there learns them.
  void WorkIn(const std::filesystem::path& path) {
    names_.reset();
    std::filesystem::current_path(path);
    names_.emplace();
  }
  ScratchDir dir_;

 private:
  std::filesystem::path old_;
  std::optional<files::DirectoryNames> names_;  // the scratch directory's, as a run's own
};

}  // namespace testing_support
