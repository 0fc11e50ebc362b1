// A DOS directory search, for tests that check a file call against it.
#pragma once

#include <string>

#include "files/directory.h"

namespace testing_support {

// One directory search for the name (its first 79 characters) admitting every kind of entry: a
// directory counts, and a wildcard name counts when anything matches.
bool EntryFound(files::Directory& directory, const std::string& name);

}  // namespace testing_support
