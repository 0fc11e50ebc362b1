// What a file system that folds names takes a name for when it will not create it though the
// directory lists nothing under it: for messages that name both files.
#pragma once

#include <string>

#include "host/files.h"

namespace files {

struct Taken {
  bool found = false;
  std::string spelling;  // the entry's name as the directory lists it
  host::FileStatus status;
};

// The entry the file system hands back under `spelling` (the same file by identity) or, where it
// hands back none (a short name that two long ones share), the entry equal to it but for the
// letter case of Latin and Greek letters (format::FoldTextCase). Reads the directory: for a
// refusal, not a run's every name.
Taken WhatTakes(const std::string& spelling);

}  // namespace files
