/*
 * Converts directory entries to and from their stored bytes, one field at a time at fixed
 * positions, so neither struct padding nor the host's byte order reaches the archive. MakeEntry
 * then EncodeEntry lead to the file, DecodeEntry then EntryName back from it.
 */
#include "format/archive_format.h"

#include <algorithm>

namespace format {

void PutLe32(std::uint8_t* out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::uint32_t GetLe32(const std::uint8_t* in) {
  // Each byte is widened before its shift: as a plain int, a top byte of 80h or more would be
  // shifted into the sign bit.
  return static_cast<std::uint32_t>(in[0]) | static_cast<std::uint32_t>(in[1]) << 8 |
         static_cast<std::uint32_t>(in[2]) << 16 | static_cast<std::uint32_t>(in[3]) << 24;
}

EntryBytes EncodeEntry(const DirectoryEntry& entry) {
  EntryBytes bytes{};
  PutLe32(&bytes[kEntryOffsetField], entry.offset);
  std::copy(entry.name.begin(), entry.name.end(), bytes.begin() + kEntryNameField);
  bytes[kEntryTerminatorField] = entry.terminator;
  return bytes;
}

DirectoryEntry DecodeEntry(const EntryBytes& bytes) {
  DirectoryEntry entry;
  entry.offset = GetLe32(&bytes[kEntryOffsetField]);
  std::copy_n(bytes.begin() + kEntryNameField, kNameWidth, entry.name.begin());
  entry.terminator = bytes[kEntryTerminatorField];
  return entry;
}

DirectoryEntry MakeEntry(std::uint32_t offset, std::string_view name) {
  DirectoryEntry entry;
  entry.offset = offset;
  name = name.substr(0, name.find('\0'));
  std::copy_n(name.begin(), std::min(name.size(), kNameWidth), entry.name.begin());
  return entry;
}

std::string EntryName(const DirectoryEntry& entry) {
  std::string name;
  for (std::uint8_t c : entry.name) {
    if (c == 0) return name;
    name.push_back(static_cast<char>(c));
  }
  // Reached only when all 12 name bytes are nonzero; the terminator then counts as a 13th
  // character.
  if (entry.terminator != 0) name.push_back(static_cast<char>(entry.terminator));
  return name;
}

bool NameIsTerminated(const DirectoryEntry& entry) {
  return entry.terminator == 0 ||
         std::find(entry.name.begin(), entry.name.end(), 0) != entry.name.end();
}

}  // namespace format
