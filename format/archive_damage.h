// What makes an archive damaged: the unpacker refuses such an archive before it creates anything,
// and the start of either program replaces only such a one (or none) with a complete work file.
// A file too short for its entry count, a directory that reaches past the file's end, an offset
// at 2^31 and above or past the end, a name field without a zero byte. Every other archive is
// read, whatever its layout (bytes after the data, a named closing entry, a gap after the
// directory): the game's own archive and other tools' need not be laid out as the repacker lays
// out its own (format/complete_archive.h).
#pragma once

#include <cstdint>

#include "format/archive_format.h"

namespace format {

enum class Damage : std::uint8_t {
  kNone,
  kNoCount,           // fewer bytes than the entry count takes
  kDirectoryPastEnd,  // the count's entries reach past the end of the file
  kOffsetTooLarge,    // an entry's offset is 2^31 or more
  kOffsetPastEnd,     // an entry's offset lies past the end of the file
  kNameUnterminated,  // an entry's name field holds no zero byte
};

// The count field as the unpacker takes it: signed, so that a field of 2^31 and above is below
// 0, and a count of 0 or below is an empty archive whose entries are never read.
constexpr std::int32_t EntryCount(std::uint32_t field) { return static_cast<std::int32_t>(field); }
constexpr std::uint32_t EntriesToRead(std::int32_t count) {
  return count > 0 ? static_cast<std::uint32_t>(count) : 0;
}

// The checks in the order they are met, for an archive of `size` bytes: its size, its count,
// then each of its EntriesToRead(count) entries in directory order. The first damage found is
// the archive's.
Damage CountDamage(std::uint64_t size);
Damage DirectoryDamage(std::uint64_t size, std::int32_t count);
Damage EntryDamage(std::uint64_t size, const DirectoryEntry& entry);

}  // namespace format
