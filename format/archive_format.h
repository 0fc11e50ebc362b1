// The archive "Kavlen2.dat" and the list "filelst.txt": the layout both programs share.
//
// Archive: a 4-byte little-endian entry count, then that many 17-byte directory entries (the
// last one, the closing entry, marks the end of the data), then the members back to back.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace format {

inline constexpr std::string_view kArchiveName = "Kavlen2.dat";
inline constexpr std::string_view kListName = "filelst.txt";

// The repacker's work names for the new archive and, where renaming over a file is not one step,
// for the old one while the new takes its place. Both are longer than the 12 characters of a
// name in the list, so no listed file can ever be either.
inline constexpr std::string_view kNewArchiveName = "$Kavlen2.dat.new";
inline constexpr std::string_view kArchiveBackupName = "$Kavlen2.dat.old";
// Where a start keeps an empty or damaged "Kavlen2.dat" when a complete work file takes its place
// (files/archive_recovery.h): never removed by either program, so that no archive is lost.
inline constexpr std::string_view kDamagedArchiveName = "$Kavlen2.dat.damaged";

inline constexpr std::size_t kCountSize = 4;   // entryCount
inline constexpr std::size_t kEntrySize = 17;  // one DirectoryEntry
inline constexpr std::size_t kNameWidth = 12;  // the name field

// Field offsets inside one entry.
inline constexpr std::size_t kEntryOffsetField = 0;
inline constexpr std::size_t kEntryNameField = 4;
inline constexpr std::size_t kEntryTerminatorField = 16;

struct DirectoryEntry {
  std::uint32_t offset = 0;  // first byte of the member, from the start of the archive
  std::array<std::uint8_t, kNameWidth> name{};  // zero-padded
  std::uint8_t terminator = 0;                  // 0 in every entry the repacker writes
};

using EntryBytes = std::array<std::uint8_t, kEntrySize>;

// Position of entry `index` in the archive.
constexpr std::uint64_t EntryPosition(std::uint64_t index) {
  return kCountSize + kEntrySize * index;
}

// Little-endian 32-bit values, independent of the host's byte order.
void PutLe32(std::uint8_t* out, std::uint32_t value);
std::uint32_t GetLe32(const std::uint8_t* in);

EntryBytes EncodeEntry(const DirectoryEntry& entry);
DirectoryEntry DecodeEntry(const EntryBytes& bytes);

// Builds an entry whose name field holds `name`, cut to 12 bytes and at its first zero byte,
// followed by zero bytes: nothing but zeros ever follows a name in its field.
DirectoryEntry MakeEntry(std::uint32_t offset, std::string_view name);

// The entry's name: the bytes of name and terminator up to the first zero byte, so never more
// than those 13 bytes.
std::string EntryName(const DirectoryEntry& entry);

// False when bytes 4 to 16 of the entry hold no zero byte (never so in a repacked archive).
bool NameIsTerminated(const DirectoryEntry& entry);

}  // namespace format
