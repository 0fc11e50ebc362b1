// The listing pass: the entry count, then every entry's number, offset and name on standard
// output, each entry checked for damage before anything is created.
#pragma once

#include <cstdint>

#include "unpacker/archive_directory.h"
#include "unpacker/messages.h"

namespace unpacker {

void ShowCount(Output& out, std::int32_t count);

// Reads the directory from the reading position on (just behind the count).
void ListEntries(Output& out, Archive& archive, std::int32_t count);

}  // namespace unpacker
