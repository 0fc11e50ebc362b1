// A test fixture that runs each test inside a fresh scratch directory.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "files/directory.h"
#include "host/files.h"
#include "tests/support/test_support.h"

namespace testing_support {

class InScratchDir : public ::testing::Test {
 protected:
  void SetUp() override {
    old_ = std::filesystem::current_path();
    std::filesystem::current_path(host::NativePath(dir_.path()));
    directory_.emplace();
  }
  void TearDown() override {
    directory_.reset();
    std::filesystem::current_path(old_);
  }
  // Goes on in `path`, with its names learnt afresh as a run that starts there learns them.
  void WorkIn(const std::filesystem::path& path) {
    directory_.reset();
    std::filesystem::current_path(path);
    directory_.emplace();
  }
  // The scratch directory as a run holds it: what the test's own file calls go through.
  files::Directory& directory() { return *directory_; }
  ScratchDir dir_;

 private:
  std::filesystem::path old_;
  std::optional<files::Directory> directory_;
};

}  // namespace testing_support
