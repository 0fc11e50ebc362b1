// The two built programs, run in a directory (a scratch directory or a path). Each test program
// is built with the programs' paths as UNPACKER_PATH and REPACKER_PATH.
#pragma once

#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace testing_support {

inline RunResult Unpack(const std::string& dir, const RunOptions& options) {
  return Run(UNPACKER_PATH, dir, options);
}
inline RunResult Unpack(const std::string& dir, const std::vector<std::string>& args = {}) {
  return Run(UNPACKER_PATH, args, dir);
}
inline RunResult Unpack(const ScratchDir& dir, const RunOptions& options) {
  return Unpack(dir.path(), options);
}
inline RunResult Unpack(const ScratchDir& dir, const std::vector<std::string>& args = {}) {
  return Unpack(dir.path(), args);
}

// What the unpacker says at the end of a run that refused a member for what stands under its
// name (lines ending in "\n").
inline const std::string kNoListOverFiles =
    "unpacker: no filelst.txt was written, as the files above are not those members\n"
    "unpacker: they are kept as they were: move them away and unpack again\n";

inline RunResult Repack(const std::string& dir, const RunOptions& options = {}) {
  return Run(REPACKER_PATH, dir, options);
}
inline RunResult Repack(const ScratchDir& dir, const RunOptions& options = {}) {
  return Repack(dir.path(), options);
}

}  // namespace testing_support
